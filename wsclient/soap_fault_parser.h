#pragma once
// Content handler that reads a SOAP 1.1 fault body into a SoapFault.
#include "wsclient/sax_string_builder.h"
#include "wsclient/skip_handler.h"
#include "wsclient/soap_fault.h"

#include <string>

namespace registration {

class CSoapFaultParser : public ISAXContentHandlerImpl {
public:
    CSoapFaultParser(SoapFault& fault, ISAXXMLReader* reader) : fault_(fault), reader_(reader) {}

    // Resets `fault`, parses `stream` with `reader` into it and detaches the
    // handler again. Returns the reader's result; on failure `fault` keeps
    // what was read before the failure.
    [[nodiscard]] static HRESULT Parse(ISAXXMLReader* reader, IUnknown* stream, SoapFault& fault);

    HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* prefix, int prefixLength, const wchar_t* uri,
                                                 int uriLength) override;
    HRESULT STDMETHODCALLTYPE startElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                           int localLength, const wchar_t* qName, int qNameLength,
                                           ISAXAttributes* attributes) override;
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                         int localLength, const wchar_t* qName, int qNameLength) override;
    HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) override;

private:
    HRESULT OnFaultCode(const wchar_t* text, int length);

    SoapFault& fault_;
    ISAXXMLReader* reader_;
    CSAXStringBuilder stringBuilder_;
    CSkipHandler skipHandler_;
    std::wstring envelopePrefix_;
    unsigned level_ = 0;
    int depth_ = 0;
    bool textSeen_ = false;
};

}  // namespace registration
