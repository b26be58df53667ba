/*
 * Copies one element's inner markup and text into text_ while it is the reader's content handler:
 * opening tags and their attributes are rebuilt from qualified names, text is appended as given,
 * and depth_ counts the nested elements still open. When the gathered element ends, the text and
 * that endElement go to the owner, and the owner becomes the content handler again.
 */
#include "wsclient/sax_string_builder.h"

#include "wsclient/call_failure.h"

#include <new>

namespace registration {

HRESULT CSAXStringBuilder::Start(ISAXXMLReader* reader, ISAXContentHandler* owner, int maxDepth) {
    reader_ = reader;
    owner_ = owner;
    text_.clear();
    depth_ = 0;
    maxDepth_ = maxDepth;
    return reader_ != nullptr ? reader_->putContentHandler(this) : S_OK;
}

HRESULT CSAXStringBuilder::startElement(const wchar_t*, int, const wchar_t*, int, const wchar_t* qName,
                                        int qNameLength, ISAXAttributes* attributes) {
    // With maxDepth 3, depth_ 0 and 1 pass (0+2 and 1+2 are not above 3); at depth_ 2 the check
    // gives 4 > 3, so at most two levels nest inside the gathered element.
    if (depth_ + 2 > maxDepth_) return kHrAnswerTooDeep;  // the gathered element and this one
    try {
        text_ += L'<';
        text_.append(qName, static_cast<std::size_t>(qNameLength));
        int count = 0;
        if (attributes != nullptr && SUCCEEDED(attributes->getLength(&count))) {
            for (int i = 0; i < count; ++i) {
                const wchar_t* name = nullptr;
                const wchar_t* value = nullptr;
                int nameLength = 0;
                int valueLength = 0;
                if (FAILED(attributes->getQName(i, &name, &nameLength)) ||
                    FAILED(attributes->getValue(i, &value, &valueLength)))
                    return E_FAIL;
                text_ += L' ';
                text_.append(name, static_cast<std::size_t>(nameLength));
                text_ += L"=\"";
                text_.append(value, static_cast<std::size_t>(valueLength));
                text_ += L'"';
            }
        }
        text_ += L'>';
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ++depth_;
    return S_OK;
}

HRESULT CSAXStringBuilder::endElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                      int localLength, const wchar_t* qName, int qNameLength) {
    // A nested element closes; depth_ 0 means the gathered element itself is ending.
    if (depth_ > 0) {
        --depth_;
        try {
            text_ += L"</";
            text_.append(qName, static_cast<std::size_t>(qNameLength));
            text_ += L'>';
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    // The gathered element itself ends here.
    HRESULT hr = owner_->characters(text_.c_str(), static_cast<int>(text_.size()));
    if (SUCCEEDED(hr))
        hr = owner_->endElement(namespaceUri, namespaceLength, localName, localLength, qName, qNameLength);
    // The owner is put back even when its callbacks failed.
    if (reader_ != nullptr) reader_->putContentHandler(owner_);
    return hr;
}

HRESULT CSAXStringBuilder::characters(const wchar_t* text, int length) {
    try {
        text_.append(text, static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace registration
