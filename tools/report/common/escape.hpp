// Escaping for each output format. Names come from the command line and may hold any bytes;
// every output stays valid: bytes that are not UTF-8 become U+FFFD where the format needs text.
#pragma once

#include <string>

namespace report {

// s with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD.
std::string utf8_clean(const std::string& s);

// A JSON string literal, quotes included.
std::string json_string(const std::string& s);

// Text for XML character data or an attribute value (control characters dropped).
std::string xml_text(const std::string& s);

// A name for a line of text (the summary, a message): control bytes and bytes that are not
// UTF-8 written as \n, \t, \r or \xNN, a backslash as \\, so the name stays on its line
// and cannot pass for something else.
std::string text_name(const std::string& s);

// A CSV field, quoted when it needs to be (RFC 4180). Bytes pass through unchanged.
std::string csv_field(const std::string& s);

// A Prometheus label pair name="value", the value escaped as the text format asks.
std::string label(const std::string& name, const std::string& value);

}  // namespace report
