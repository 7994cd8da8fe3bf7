#pragma once
// The system's table of media types by file extension (/etc/mime.types), read once.
#include <string>
#include <string_view>

namespace tes::request {

// The media type registered for a file extension with its dot (".json"); empty text when
// none is. The extension is looked up as given, then in lower case.
std::string TypeByExtension(std::string_view ext);

// The extension of a path: from the last "." after the last "/", or empty text.
std::string_view PathExtension(std::string_view path);

// The reason phrase of an HTTP status code ("Not Found"); empty text for unknown codes.
std::string_view StatusText(int code);

}  // namespace tes::request
