#pragma once
// The launch route's event codes, as the UI container receives them after
// "/event=". The readers of the pending events produce them in this order.
namespace EventCodes {

constexpr wchar_t kLicenceAccepted[] = L"20";       // "LogAccept" non-zero
constexpr wchar_t kLicenceDeclined[] = L"21";       // "LogDecline" non-zero; carries the decline count
constexpr wchar_t kOobeTimeInvalid[] = L"26";       // "IsOOBETimeInvalid" non-zero
constexpr wchar_t kRegistrationCallSent[] = L"27";  // "IsRegistrationCallSent" non-zero

}  // namespace EventCodes
