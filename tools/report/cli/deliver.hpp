// Where the exporters' text goes: standard output, or a file written whole. The report writes
// nothing anywhere else.
#pragma once

#include <string>

#include "exporter.hpp"

namespace report {

// Writes text to standard output; false when the output is broken, which the caller reports.
bool emit(const std::string& text);

// Flushes standard output; false, reported, when that fails.
bool flush_stdout();

// Writes a finished document where it goes: to standard output while shown holds (it turns
// false when that fails, for the caller to report once), or its file, whole or not at all
// (common/files.hpp). False, reported, when the file could not be written.
bool deliver(const Document& doc, bool& shown);

}  // namespace report
