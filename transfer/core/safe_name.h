// Names that come from the sender, made safe to create in the folder the
// operator chose: a name can neither leave the folder nor hide in it.
#pragma once

#include <string>
#include <string_view>

namespace transfer {

// The longest name a Linux file system takes, in bytes.
constexpr std::size_t kLongestName = 255;

// The sent name's last component (after any '/' or '\'), with control bytes
// and DEL turned into '_', leading dots dropped, cut to kLongestName bytes
// (the extension kept, a UTF-8 character never split); "file" when nothing
// is left.
std::string SafeFileName(std::string_view sent);

// What SafeFileName makes: not empty, no '/', no leading '.', no control
// byte, not too long.
bool IsSafeFileName(std::string_view name);

// The n-th choice of a name (n >= 2): "name (n).ext", or "name (n)" without
// an extension; the stem is cut so that the result still fits.
std::string NumberedName(std::string_view name, int n);

} // namespace transfer
