#pragma once
// Swallows one element with everything inside it, then makes its owner the
// reader's content handler again. The skipped element's end tag is not
// passed on.
#include "wsclient/call_failure.h"
#include "wsclient/sax_content_handler_impl.h"

namespace registration {

class CSkipHandler : public ISAXContentHandlerImpl {
public:
    // Installs itself for the element that has just started. The counter is
    // reset for every skipped element, so a second skip in one parse swallows
    // its nested elements as completely as the first. At most `maxDepth`
    // elements may be open from the skipped one down (it counts as one);
    // a deeper one fails with kHrAnswerTooDeep.
    [[nodiscard]] HRESULT Start(ISAXXMLReader* reader, ISAXContentHandler* owner, int maxDepth) {
        reader_ = reader;
        owner_ = owner;
        counter_ = 1;
        maxDepth_ = maxDepth;
        return reader_ != nullptr ? reader_->putContentHandler(this) : S_OK;
    }
    [[nodiscard]] int Counter() const noexcept { return counter_; }

    HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int,
                                           ISAXAttributes*) override {
        return ++counter_ > maxDepth_ ? kHrAnswerTooDeep : S_OK;
    }
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
        if (--counter_ == 0 && reader_ != nullptr) return reader_->putContentHandler(owner_);
        return S_OK;
    }

private:
    ISAXXMLReader* reader_ = nullptr;
    ISAXContentHandler* owner_ = nullptr;
    int counter_ = 1;
    int maxDepth_ = 1;
};

}  // namespace registration
