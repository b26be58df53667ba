/*
 * CRegKey is a front that forwards every call unchanged to an implementation object held by shared
 * pointer, and the implementation it holds decides how values are stored. The default constructor
 * builds a plain CRegKeyImpl. The second constructor takes one chosen by a derived key, and the
 * scrambled-value key below uses that to supply its own. No call checks or changes state in the
 * front; open, close and handle all live in the implementation.
 */
#include "platform/registry/reg_key.h"

#include <utility>

namespace Plinth {

// A fresh, unshared implementation; no key is open until Create, Open or Attach is called.
CRegKey::CRegKey() : impl_(std::make_shared<internal::CRegKeyImpl>()) {}

// Lets a derived key choose the implementation; the pointer may be shared, and keys built on one
// implementation then see the same handle.
CRegKey::CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl) noexcept : impl_(std::move(impl)) {}

// Closes the implementation's handle even when another key still shares that implementation, so a
// shared handle ends with the first key destroyed.
CRegKey::~CRegKey() {
    if (impl_) impl_->Close();
}

// Dispatches virtually, so an implementation that overrides the raw read and write changes what
// the typed accessors below store and return.
DWORD CRegKey::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size) {
    return impl_->QueryValue(name, type, data, size);
}

DWORD CRegKey::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    return impl_->SetValue(name, type, data, size);
}

DWORD CRegKey::SetGUIDValue(const wchar_t* name, REFGUID value) {
    return impl_->SetGUIDValue(name, value);
}

DWORD CRegKey::SetBinaryValue(const wchar_t* name, const void* data, DWORD size) {
    return impl_->SetBinaryValue(name, data, size);
}

DWORD CRegKey::SetDWORDValue(const wchar_t* name, DWORD value) {
    return impl_->SetDWORDValue(name, value);
}

DWORD CRegKey::SetQWORDValue(const wchar_t* name, ULONGLONG value) {
    return impl_->SetQWORDValue(name, value);
}

DWORD CRegKey::SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type) {
    return impl_->SetStringValue(name, text, type);
}

DWORD CRegKey::SetMultiStringValue(const wchar_t* name, const wchar_t* list) {
    return impl_->SetMultiStringValue(name, list);
}

DWORD CRegKey::QueryGUIDValue(const wchar_t* name, GUID& value) {
    return impl_->QueryGUIDValue(name, value);
}

DWORD CRegKey::QueryBinaryValue(const wchar_t* name, void* data, DWORD* size) {
    return impl_->QueryBinaryValue(name, data, size);
}

DWORD CRegKey::QueryDWORDValue(const wchar_t* name, DWORD& value) {
    return impl_->QueryDWORDValue(name, value);
}

DWORD CRegKey::QueryQWORDValue(const wchar_t* name, ULONGLONG& value) {
    return impl_->QueryQWORDValue(name, value);
}

DWORD CRegKey::QueryStringValue(const wchar_t* name, std::wstring& value) {
    return impl_->QueryStringValue(name, value);
}

DWORD CRegKey::QueryStringValue(const wchar_t* name, wchar_t* buffer, DWORD* length) {
    return impl_->QueryStringValue(name, buffer, length);
}

DWORD CRegKey::QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, DWORD* length) {
    return impl_->QueryMultiStringValue(name, buffer, length);
}

DWORD CRegKey::GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* size) {
    return impl_->GetKeySecurity(information, descriptor, size);
}

DWORD CRegKey::SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
    return impl_->SetKeySecurity(information, descriptor);
}

DWORD CRegKey::Create(HKEY parent, const wchar_t* subKey, wchar_t* keyClass, DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security, DWORD* disposition) {
    return impl_->Create(parent, subKey, keyClass, options, access, security, disposition);
}

DWORD CRegKey::Open(HKEY parent, const wchar_t* subKey, REGSAM access) {
    return impl_->Open(parent, subKey, access);
}

DWORD CRegKey::Flush() {
    return impl_->Flush();
}

DWORD CRegKey::EnumKey(DWORD index, wchar_t* name, DWORD* nameLength, FILETIME* lastWriteTime) {
    return impl_->EnumKey(index, name, nameLength, lastWriteTime);
}

DWORD CRegKey::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous) {
    return impl_->NotifyChangeKeyValue(watchSubtree, filter, event, asynchronous);
}

DWORD CRegKey::DeleteSubKey(const wchar_t* subKey) {
    return impl_->DeleteSubKey(subKey);
}

DWORD CRegKey::RecurseDeleteKey(const wchar_t* subKey) {
    return impl_->RecurseDeleteKey(subKey);
}

DWORD CRegKey::DeleteValue(const wchar_t* name) {
    return impl_->DeleteValue(name);
}

DWORD CRegKey::GrantEveryoneAccess(bool recursive) {
    return impl_->GrantEveryoneAccess(recursive);
}

DWORD CRegKey::Close() { return impl_->Close(); }

// Detach and Attach move a raw handle out of or into the implementation; whatever the
// implementation holds when this key is destroyed is closed then.
HKEY CRegKey::Detach() { return impl_->Detach(); }

void CRegKey::Attach(HKEY key) { impl_->Attach(key); }

HKEY CRegKey::Handle() const noexcept { return impl_->Handle(); }

// Differs from a plain key only in the implementation it is built on; the derived shared pointer
// converts to the base pointer that the forwarding calls use.
CObfuscatedRegKey::CObfuscatedRegKey() : CRegKey(std::make_shared<CObfuscatedRegKeyImpl>()) {}

CObfuscatedRegKey::~CObfuscatedRegKey() = default;

}  // namespace Plinth
