#pragma once

// gzip files (RFC 1952) through zlib. A compressed file is written like every
// other file: whole under a temporary name beside its final one, then renamed.
// The header carries no name and no time, so the same content always gives the
// same bytes.

#include <functional>
#include <string>
#include <string_view>

namespace vantor {

// Compresses the file at plainPath into a gzip file at path, written whole or
// not at all. Throws TFileError.
void CompressFile(const std::string& plainPath, const std::string& path);

// Has `write` write a plain file at the path it is given (a temporary file
// beside path), then compresses that into path; the temporary file is removed
// whatever happens. Any writer of a plain file thus gives a compressed one,
// streaming, without holding the content in memory.
void WriteCompressed(const std::string& path,
                     const std::function<void(const std::string& plainPath)>& write);

// The content of gzip data (every member, one after another). Throws
// TFormatError for data that is not gzip or is cut short.
std::string GunzipText(std::string_view compressed);

} // namespace vantor
