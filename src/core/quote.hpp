#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The text in double quotes with backslash escapes, as the messages' %q shows
// it: \" and \\; \a \b \f \n \r \t \v; a byte that is not valid UTF-8 as \xHH;
// any other non-printable character as \xHH (controls below U+0080), \uHHHH,
// or \UHHHHHHHH above U+FFFF; everything else as it is. Hex is lower case.
std::string quote(std::string_view s);

}  // namespace vorn
