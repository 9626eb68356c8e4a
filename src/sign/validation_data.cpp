#include "validation_data.h"

#include <utility>

ValidationData::ValidationData(Network network, std::vector<X509Cert> pool)
    : network_(std::move(network)), pool_(std::move(pool)) {}

void ValidationData::collect(const X509Cert &certificate, std::string_view role) { (void)chain(certificate, role); }

std::vector<X509Cert> ValidationData::chain(const X509Cert &certificate, std::string_view) { return {certificate}; }

void ValidationData::revocation(const X509Cert &, const X509Cert &, std::string_view) {}

void ValidationData::add(std::vector<Bytes> &list, const Bytes &item) {
  if (seen_.insert(item).second) list.push_back(item);
}

ValidationData::Network ValidationData::Network::internet() { return {}; }
