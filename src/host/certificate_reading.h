#pragma once

#include "asn1/x509_cert.h"
#include "common/bytes.h"

#include <string>

// How the commands that show or use the card's certificate read it.

// The card's certificate read as X.509. Throws HostError "NO_CERT" when it is not one: the token holds
// something, but nothing the host can sign with or describe.
X509Cert readCardCertificate(BytesView der);

// The .NET-style text of a Name encoding; empty text when the Name cannot be read, so that one damaged
// name does not hide the rest of a description.
std::string nameText(BytesView name);
