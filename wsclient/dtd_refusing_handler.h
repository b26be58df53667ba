#pragma once
// Lexical handler that ends the parse at a document type declaration. SOAP
// 1.1 forbids them in messages, and what a reader does with one (entity
// expansion, fetching an external subset) depends on its version; refusing
// at startDTD works with every version of the reader. Embedded in its owner:
// AddRef and Release do not count and never free.
#include "wsclient/call_failure.h"

#include <msxml2.h>
#include <oleauto.h>

namespace registration {

inline constexpr IID kIidSaxLexicalHandler = {
    0x7F85D5F5, 0x47A8, 0x4497, {0xBD, 0xA5, 0x84, 0xBA, 0x04, 0x81, 0x9E, 0xA6}};
inline constexpr wchar_t kSaxLexicalHandlerProperty[] = L"http://xml.org/sax/properties/lexical-handler";

class CDtdRefusingHandler : public ISAXLexicalHandler {
public:
    CDtdRefusingHandler() = default;
    CDtdRefusingHandler(const CDtdRefusingHandler&) = delete;
    CDtdRefusingHandler& operator=(const CDtdRefusingHandler&) = delete;

    // Makes this the lexical handler of `reader`; the reader's HRESULT when it
    // takes none (the caller must then not parse with it).
    [[nodiscard]] HRESULT Install(ISAXXMLReader* reader) {
        VARIANT value;
        ::VariantInit(&value);
        value.vt = VT_UNKNOWN;
        value.punkVal = static_cast<ISAXLexicalHandler*>(this);
        return reader->putProperty(kSaxLexicalHandlerProperty, value);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIidSaxLexicalHandler)) {
            *object = static_cast<ISAXLexicalHandler*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE startDTD(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
        return kHrDocumentTypeRefused;
    }
    HRESULT STDMETHODCALLTYPE endDTD() override { return kHrDocumentTypeRefused; }
    HRESULT STDMETHODCALLTYPE startEntity(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endEntity(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startCDATA() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endCDATA() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE comment(const wchar_t*, int) override { return S_OK; }
};

}  // namespace registration
