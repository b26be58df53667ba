/*
 * Reads a SOAP 1.1 fault response into a SoapFault as the reader's content handler. Envelope, Body
 * and Fault are checked against a level that only rises, so they must nest in that order. The
 * fault's children are matched by local name, and characters puts each one's text into a single
 * field. Unknown elements below the fault go to the skip handler. startPrefixMapping records the
 * prefix bound to the envelope namespace, and faultcode may carry only that prefix.
 */
#include "wsclient/soap_fault_parser.h"

#include "wsclient/call_failure.h"
#include "wsclient/call_limits.h"
#include "wsclient/parse_sax_stream.h"
#include "wsclient/soap_namespaces.h"

#include <new>

namespace registration {
namespace {

// Only the order of these values is used: startElement compares levels with <= and >=, and never
// tests them as bits.
constexpr unsigned kLevelEnvelope = 1;
constexpr unsigned kLevelBody = 2;  // Header shares the level of Body
constexpr unsigned kLevelFault = 4;
constexpr unsigned kLevelFaultCode = 8;
constexpr unsigned kLevelFaultString = 16;
constexpr unsigned kLevelFaultActor = 32;
constexpr unsigned kLevelDetail = 64;
// Past every fault child: the text that follows a skipped element belongs to
// no field, and taking it for a second value of the child before would end
// the parse before the children after it are read.
constexpr unsigned kLevelSkipped = 128;

struct FaultElement {
    SoapName name;
    unsigned level;
};
// Entries are found by local name alone; the namespace is checked only for the levels below
// kLevelFaultCode.
constexpr FaultElement kFaultElements[] = {
    {MakeSoapName(L"Envelope"), kLevelEnvelope},      {MakeSoapName(L"Body"), kLevelBody},
    {MakeSoapName(L"Header"), kLevelBody},            {MakeSoapName(L"Fault"), kLevelFault},
    {MakeSoapName(L"faultcode"), kLevelFaultCode},    {MakeSoapName(L"faultstring"), kLevelFaultString},
    {MakeSoapName(L"faultactor"), kLevelFaultActor},  {MakeSoapName(L"detail"), kLevelDetail},
};

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

}  // namespace

HRESULT CSoapFaultParser::Parse(ISAXXMLReader* reader, IUnknown* stream, SoapFault& fault) {
    // The fault is cleared before the pointer check, so a caller sees an empty fault even on
    // E_POINTER.
    fault.Clear();
    if (reader == nullptr || stream == nullptr) return E_POINTER;
    CSoapFaultParser parser(fault, reader);
    HRESULT hr = reader->putContentHandler(&parser);
    if (SUCCEEDED(hr)) hr = ParseSaxStream(reader, stream);
    // The handler is detached whatever the parse returned, because parser lives on this stack
    // frame.
    reader->putContentHandler(nullptr);
    return hr;
}

HRESULT CSoapFaultParser::startPrefixMapping(const wchar_t* prefix, int prefixLength, const wchar_t* uri,
                                             int uriLength) {
    // Only the prefix bound to the envelope namespace is kept; a later binding of it replaces an
    // earlier one.
    if (!IsSoapEnvelopeNamespace(uri, uriLength)) return S_OK;
    try {
        envelopePrefix_.assign(prefix, static_cast<std::size_t>(prefixLength));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CSoapFaultParser::startElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                       int localLength, const wchar_t*, int, ISAXAttributes*) {
    // Each new element starts with no text seen, so its first text is taken and any later text
    // before the next start tag is ignored.
    textSeen_ = false;
    if (++depth_ > kMaxElementDepth) return kHrAnswerTooDeep;
    const int depthLeft = ElementDepthLeft(depth_);
    const FaultElement* element = nullptr;
    for (const FaultElement& candidate : kFaultElements)
        if (SoapNameIs(localName, localLength, candidate.name)) element = &candidate;
    if (element == nullptr) {
        // An unknown name fails before any fault child has been met; after one, it is skipped
        // together with everything inside it.
        if (level_ <= kLevelFault) return E_FAIL;
        level_ = kLevelSkipped;
        --depth_;  // the skip handler keeps the end tag: the element is its own from here
        return skipHandler_.Start(reader_, this, depthLeft);
    }
    // Fault children are accepted at whatever level was reached, and they set the level that
    // decides which field characters fills.
    if (element->level >= kLevelFaultCode) {
        level_ = element->level;
        return stringBuilder_.Start(reader_, this, depthLeft);
    }
    // Structural levels must strictly rise, Envelope (1), Body (2), Fault (4), so a repeated or
    // misplaced one fails; for example Body after Fault gives 2 <= 4.
    if (element->level <= level_ || !IsSoapEnvelopeNamespace(namespaceUri, namespaceLength)) return E_FAIL;
    level_ = element->level;
    return S_OK;
}

HRESULT CSoapFaultParser::endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) {
    --depth_;
    return S_OK;
}

HRESULT CSoapFaultParser::characters(const wchar_t* text, int length) {
    // Only the first text of an element counts: white space after a fault
    // child must not be taken for a second value of it.
    if (textSeen_) return S_OK;
    textSeen_ = true;
    try {
        std::wstring* target = nullptr;
        switch (level_) {
            case kLevelFaultCode: return OnFaultCode(text, length);
            case kLevelFaultString: target = &fault_.faultString; break;
            case kLevelFaultActor: target = &fault_.faultActor; break;
            case kLevelDetail: target = &fault_.detail; break;
            default: return S_OK;
        }
        // A second fault child of the same kind finds its field already filled and fails.
        if (!target->empty()) return E_FAIL;
        target->assign(text, static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CSoapFaultParser::OnFaultCode(const wchar_t* text, int length) {
    // Example: " soap:Client" with envelopePrefix_ "soap" gives begin 1 and colon 5. The prefix is
    // "soap" and the local part is "Client" (12 - 5 - 1 = 6 units), so the code is 300. Text
    // without a colon fails.
    if (fault_.code != kSoapFaultNone || !fault_.codeText.empty()) return E_FAIL;
    int begin = 0;
    while (begin < length && IsSpace(text[begin])) ++begin;
    int colon = begin;
    while (colon < length && text[colon] != L':') ++colon;
    if (colon == length) return E_FAIL;
    const std::wstring prefix(text + begin, static_cast<std::size_t>(colon - begin));
    if (prefix != envelopePrefix_) return E_FAIL;
    const wchar_t* local = text + colon + 1;
    const int localLength = length - colon - 1;
    fault_.codeText.assign(local, static_cast<std::size_t>(localLength));
    // An unlisted local name leaves code at kSoapFaultNone but fills codeText, and that also makes
    // a second faultcode fail.
    for (const SoapFaultCodeInfo& info : kSoapFaultCodes)
        if (fault_.codeText == info.localName) fault_.code = info.code;
    return S_OK;
}

}  // namespace registration
