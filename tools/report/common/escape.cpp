// Escaping of names and text for each output: JSON, XML, metric labels, CSV and the terminal.
#include "escape.hpp"

#include <cstdio>

namespace report {

namespace {

// The length of the well-formed UTF-8 sequence at p (n bytes left), 0 when there is none.
size_t sequence(const unsigned char* p, size_t n) {
  // Reads p[0] unchecked, so n must be at least 1; the callers loop only while i < s.size().
  const unsigned char c = p[0];
  size_t len = 0;
  unsigned lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
  if (c < 0x80) {
    len = 1;
  } else if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) lo = 0xa0;  // no overlong forms
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  }
  // A first byte of 0x80 to 0xc1 or above 0xf4 has left len at 0. A sequence cut off by the end of
  // the string fails here, before the loop could read past it.
  bool ok = len > 0 && len <= n;
  for (size_t k = 1; ok && k < len; k++) {
    const unsigned char b = p[k];
    // Only the second byte has the narrowed range: e0 80 80 fails as 0x80 is below 0xa0, e0 a0 80
    // passes.
    ok = k == 1 ? b >= lo && b <= hi : b >= 0x80 && b <= 0xbf;
  }
  return ok ? len : 0;
}

void append_hex(std::string& o, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", c);
  o += buf;
}

}  // namespace

std::string utf8_clean(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    const size_t len = sequence(p + i, s.size() - i);
    if (len > 0) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      // Skips one byte only, so that a good character after a bad byte survives: c3 41 becomes
      // U+FFFD and A.
      i++;
    }
  }
  return out;
}

std::string json_string(const std::string& s) {
  std::string q = "\"";
  for (const char ch : utf8_clean(s)) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control below
    // 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += ch;
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += ch;
    }
  }
  return q + "\"";
}

std::string xml_text(const std::string& s) {
  std::string o;
  // Tab, newline and carriage return are dropped with the other controls.
  for (const char c : utf8_clean(s)) {
    if (c == '<')
      o += "&lt;";
    else if (c == '>')
      o += "&gt;";
    else if (c == '&')
      o += "&amp;";
    else if (c == '"')
      o += "&quot;";
    else if (c == '\'')
      o += "&apos;";
    else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
      o += c;
  }
  return o;
}

std::string text_name(const std::string& s) {
  std::string o;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    const size_t len = sequence(p + i, s.size() - i);
    const unsigned char c = p[i];
    // C1 controls (U+0080 to U+009F) are escapes to a terminal too.
    if (len == 0 || (len == 2 && c == 0xc2 && p[i + 1] < 0xa0)) {
      // Both bytes of a C1 control are escaped, c2 85 as \xc2\x85; an ill-formed byte is escaped
      // alone.
      for (size_t k = 0; k < (len > 0 ? len : 1); k++) append_hex(o, p[i + k]);
    } else if (len > 1) {
      o.append(s, i, len);
    } else if (c == '\\') {
      // Doubled, so that a backslash and an n in the name read differently from an escaped
      // newline.
      o += "\\\\";
    } else if (c == '\n') {
      o += "\\n";
    } else if (c == '\t') {
      o += "\\t";
    } else if (c == '\r') {
      o += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      append_hex(o, c);
    } else {
      o += static_cast<char>(c);
    }
    i += len > 0 ? len : 1;
  }
  return o;
}

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string label(const std::string& name, const std::string& value) {
  std::string v;
  for (const char c : utf8_clean(value)) {
    if (c == '\\')
      v += "\\\\";
    else if (c == '"')
      v += "\\\"";
    else if (c == '\n')
      v += "\\n";
    else
      v += c;
  }
  // The name goes in unescaped, so the caller must pass a valid label name.
  return name + "=\"" + v + "\"";
}

}  // namespace report
