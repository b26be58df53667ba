#pragma once
// Values from the registry that go into the UI container's command line.
// The container may run elevated while the keys below HKLM\SOFTWARE\Norvane
// that hold them may be writable by any account, so a value must not be able
// to add a switch or end the argument it sits in.
#include <string_view>

namespace SwitchValue {

// False when `value` holds a '/', a quotation mark or a control character
// (C0, DEL or C1); blanks and every other character are allowed.
[[nodiscard]] bool IsPlain(std::wstring_view value) noexcept;

}  // namespace SwitchValue
