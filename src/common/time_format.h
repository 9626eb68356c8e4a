#pragma once

#include <chrono>
#include <string>

// Every date and time text the system writes, one function per format. Times are whole seconds of the
// calendar, so any year from 0000 to 9999 (such as the 9999 of a certificate without an end) comes
// out exactly; clock readings are cut to their second by the caller (std::chrono::floor). Digits are
// fixed ASCII whatever the user's locale; the local formats use the process's time zone (TZ).
// A clock reading a PDF records (signing time, modification date).
using PdfDate = std::chrono::system_clock::time_point;

namespace TimeFormat {

// "yyyy-MM-ddTHH:mm:ssZ" in UTC: ISO 8601 in replies, and the XML Schema dateTime of XAdES.
std::string isoUtc(std::chrono::sys_seconds time);

// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC: the long ISO 8601 form that web pages read with JavaScript's Date.
std::string isoUtcMilliseconds(std::chrono::sys_time<std::chrono::milliseconds> time);

// "yyyy-MM-dd HH:mm:ss" in local time: the journal's first column.
std::string journalTime(std::chrono::sys_seconds time);

// "dd.MM.yyyy" in local time: a certificate's last day as a person reads it (QR text, card messages).
std::string localDay(std::chrono::sys_seconds time);

// "dd.MM.yyyy HH:mm" in local time: the signing time on the stamp and in its QR text.
std::string localMinute(std::chrono::sys_seconds time);

// "D:yyyyMMddHHmmss+hh'mm'" in local time with that moment's UTC offset: a PDF date (ISO 32000-1, 7.9.4).
std::string pdfDate(std::chrono::sys_seconds time);

// "yyMMddHHmmssZ" in UTC: the contents of a DER UTCTime (X.690, 11.8).
std::string utcTimeDigits(std::chrono::sys_seconds time);

} // namespace TimeFormat
