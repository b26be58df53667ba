#pragma once
// Gathers the whole content of one element (text and nested markup, without
// escaping) and hands it to its owner as one characters call followed by the
// element's endElement; then the owner is the reader's content handler again.
#include "wsclient/sax_content_handler_impl.h"

#include <string>

namespace registration {

class CSAXStringBuilder : public ISAXContentHandlerImpl {
public:
    // Starts gathering for `owner`: installs itself as `reader`'s content
    // handler (when a reader is given) and forgets earlier text. At most
    // `maxDepth` elements may be open from the gathered one down (it counts
    // as one); a deeper one fails with kHrAnswerTooDeep.
    [[nodiscard]] HRESULT Start(ISAXXMLReader* reader, ISAXContentHandler* owner, int maxDepth);
    [[nodiscard]] const std::wstring& Text() const noexcept { return text_; }

    HRESULT STDMETHODCALLTYPE startElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                           int localLength, const wchar_t* qName, int qNameLength,
                                           ISAXAttributes* attributes) override;
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                         int localLength, const wchar_t* qName, int qNameLength) override;
    HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) override;

private:
    ISAXXMLReader* reader_ = nullptr;
    ISAXContentHandler* owner_ = nullptr;
    std::wstring text_;
    int depth_ = 0;
    int maxDepth_ = 1;
};

}  // namespace registration
