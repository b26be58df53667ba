/*
 * Writes the request envelope for the call's operation and, as the content handler, walks the
 * response. A phase tracks the envelope, header and body elements, and a stack of ParseState
 * tracks the records being filled. The proxy pushes a header state before parsing; SelectOperation
 * replaces it with the operation's state at the first child of Body. Each received member pushes
 * its own state, which is checked and popped at its end tag. Strings go through the string
 * builder, booleans are collected in booleanText_ and converted at the end tag, and unknown header
 * elements are skipped.
 */
#include "wsclient/soap_root_handler.h"

#include "wsclient/call_limits.h"
#include "wsclient/parse_sax_stream.h"
#include "wsclient/soap_namespaces.h"
#include "wsclient/soap_string_encoder.h"

#include <cstring>
#include <new>
#include <string>

namespace registration {
namespace {

constexpr SoapName kEnvelope = MakeSoapName(L"Envelope");
constexpr SoapName kHeader = MakeSoapName(L"Header");
constexpr SoapName kBody = MakeSoapName(L"Body");
constexpr wchar_t kNil[] = L"nil";
constexpr wchar_t kMustUnderstand[] = L"mustUnderstand";

// The comparison is exact and the lengths must match, so neither "tru" nor "truex" counts as
// "true".
bool TextIs(const wchar_t* text, int length, const wchar_t* expected) {
    const int expectedLength = static_cast<int>(std::wcslen(expected));
    return length == expectedLength && std::wmemcmp(text, expected, static_cast<std::size_t>(length)) == 0;
}

// Reads attribute (namespace, local name). False when it is absent.
bool FindAttribute(ISAXAttributes* attributes, const wchar_t* uri, int uriLength, const wchar_t* name,
                   const wchar_t*& value, int& valueLength) {
    if (attributes == nullptr) return false;
    // The outputs are reset before the lookup, and a lookup that succeeds with a null value counts
    // as absent.
    value = nullptr;
    valueLength = 0;
    return SUCCEEDED(attributes->getValueFromName(uri, uriLength, name, static_cast<int>(std::wcslen(name)), &value,
                                                  &valueLength)) &&
           value != nullptr;
}

}  // namespace

bool ParseSoapBoolean(const wchar_t* text, int length, bool& value) noexcept {
    if (TextIs(text, length, L"true") || TextIs(text, length, L"1")) {
        value = true;
        return true;
    }
    if (TextIs(text, length, L"false") || TextIs(text, length, L"0")) {
        value = false;
        return true;
    }
    return false;
}

HRESULT CSoapRootHandler::PushState(const ParseState& state) {
    try {
        stack_.push_back(state);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CSoapRootHandler::PushHeaderState(int operationIndex) {
    // Makes the bottom state for the header elements of operationIndex; SelectOperation later
    // checks its foundBits against the header table.
    const SoapHeaderEntry* headers = HeaderTable()[operationIndex];
    ParseState state;
    state.object = HeaderObject();
    state.fields = headers->fields;
    state.operationIndex = operationIndex;
    state.expected = headers->expectedElements;
    state.depth = depth_;
    return PushState(state);
}

HRESULT CSoapRootHandler::GenerateRequest(CWriteStreamOnCString& stream) {
    // Needs the state the proxy pushed, for its operation index, and the parameter record that the
    // in-members are read from.
    if (stack_.empty() || record_ == nullptr) return E_FAIL;
    const SoapFunctionEntry& function = *OperationTable()[stack_.front().operationIndex];
    replacedCharacters_ = 0;
    try {
        // The whole envelope is built in memory and handed to the stream in a single write.
        std::string body;
        body += kSoapEnvelopeStartTag;
        // The operation's header table is empty: nothing between envelope and body.
        body += "<soap:Body><";
        body.append(function.requestName, static_cast<std::size_t>(function.requestNameLength));
        body += " xmlns=\"";
        body.append(function.namespaceA, static_cast<std::size_t>(function.namespaceLength));
        body += "\">";
        for (const SoapFieldEntry* field = function.fields; field->nameW != nullptr; ++field) {
            // Only string in-members are written. A null BSTR becomes an empty element such as
            // <Name xsi:nil="1"/>, and the envelope start tag declares that xsi prefix.
            if ((field->flags & kSoapIn) == 0 || field->type != SoapType::String) continue;
            // The member sits field->offset bytes into the record and is read as a BSTR.
            const BSTR value = *reinterpret_cast<const BSTR*>(static_cast<const char*>(record_) + field->offset);
            body += '<';
            body.append(field->nameA, static_cast<std::size_t>(field->nameLength));
            if (value == nullptr) {
                body += " xsi:nil=\"1\"/>";
                continue;
            }
            body += '>';
            // AppendSoapEscaped returns how many code units it replaced, and the total over all
            // members is what ReplacedCharacters reports.
            replacedCharacters_ += AppendSoapEscaped(body, value);
            body += "</";
            body.append(field->nameA, static_cast<std::size_t>(field->nameLength));
            body += '>';
        }
        body += "</";
        body.append(function.requestName, static_cast<std::size_t>(function.requestNameLength));
        body += "></soap:Body></soap:Envelope>";
        return stream.WriteStream(body.data(), body.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CSoapRootHandler::ParseResponse(IUnknown* stream) {
    if (!reader_ || stream == nullptr) return E_POINTER;
    return ParseSaxStream(reader_.Get(), stream);
}

void CSoapRootHandler::ReleaseParseState() {
    ReleaseHeaderState();
    if (stack_.empty() || record_ == nullptr) return;
    const SoapFunctionEntry& function = *OperationTable()[stack_.front().operationIndex];
    // Frees and nulls every string member the client receives, so the record can be released or
    // refilled; in-only members are left alone.
    for (const SoapFieldEntry* field = function.fields; field->nameW != nullptr; ++field) {
        if (!ClientReceives(*field) || field->type != SoapType::String) continue;
        BSTR& value = *reinterpret_cast<BSTR*>(static_cast<char*>(record_) + field->offset);
        ::SysFreeString(value);
        value = nullptr;
    }
}

HRESULT CSoapRootHandler::startDocument() {
    // The stack is left alone, because the header state the proxy pushed must last into the parse.
    phase_ = ParsePhase::Start;
    noChildren_ = false;
    textRequired_ = false;
    depth_ = 0;
    return S_OK;
}

HRESULT CSoapRootHandler::SelectOperation() {
    if (stack_.empty() || record_ == nullptr) return E_FAIL;
    const ParseState& headerState = stack_.front();
    if (headerState.fields != nullptr) {
        int index = 0;
        for (const SoapFieldEntry* field = headerState.fields; field->nameW != nullptr; ++field, ++index) {
            const bool optional = (field->flags & (kSoapNullable | kSoapNotMarshalled)) != 0;
            // Every header field that is neither nullable nor not marshalled must have been found.
            // Bit i stands for the field at index i, counted over all fields as in ProcessMember.
            if (!optional && (headerState.foundBits & (std::uint64_t{1} << index)) == 0) return E_FAIL;
        }
    }
    // A client has sent exactly one operation: the body's first child is its
    // response, whatever it is called.
    const int operationIndex = headerState.operationIndex;
    const SoapFunctionEntry& function = *OperationTable()[operationIndex];
    // Zeroing the record makes every string member null, so the first characters call frees
    // nothing stale and a member missing from the response stays null.
    std::memset(record_, 0, function.recordSize);
    // The header state is dropped, and from here the operation state is the bottom of the stack.
    stack_.clear();
    ParseState state;
    state.object = record_;
    state.fields = function.fields;
    state.operationIndex = operationIndex;
    state.expected = function.expectedElements;
    state.depth = depth_;
    return PushState(state);
}

HRESULT CSoapRootHandler::startElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                       int localLength, const wchar_t*, int, ISAXAttributes* attributes) {
    // A member element takes no child elements, and a boolean member must have had text before
    // anything else starts.
    if (noChildren_ || textRequired_) return E_FAIL;
    if (++depth_ > kMaxElementDepth) return kHrAnswerTooDeep;
    switch (phase_) {
        case ParsePhase::Start:
        case ParsePhase::InEnvelope:
        case ParsePhase::HeaderDone: {
            // Every element above the operation must be in the envelope namespace.
            if (namespaceLength == 0 || !IsSoapEnvelopeNamespace(namespaceUri, namespaceLength)) return E_FAIL;
            const ParsePhase before = phase_;
            // Envelope is allowed only as the first element and Header only straight after it.
            // Body may follow Envelope or Header but never comes first. Other envelope-namespace
            // names pass without changing the phase.
            if (SoapNameIs(localName, localLength, kEnvelope)) {
                phase_ = ParsePhase::InEnvelope;
                return before == ParsePhase::Start ? S_OK : E_FAIL;
            }
            if (SoapNameIs(localName, localLength, kHeader)) {
                phase_ = ParsePhase::InHeader;
                return before == ParsePhase::InEnvelope ? S_OK : E_FAIL;
            }
            if (SoapNameIs(localName, localLength, kBody)) {
                phase_ = ParsePhase::InBody;
                return before == ParsePhase::Start ? E_FAIL : S_OK;
            }
            return S_OK;
        }
        case ParsePhase::InBody: {
            // The first child of Body is taken as the operation's response, and the phase moves on
            // even if the selection failed.
            const HRESULT hr = SelectOperation();
            phase_ = ParsePhase::InOperation;
            return hr;
        }
        case ParsePhase::InHeader:
        case ParsePhase::InOperation:
            // Header children are matched against the header table, and operation children against
            // the operation's fields.
            return ProcessMember(localName, localLength, attributes);
    }
    return E_FAIL;
}

HRESULT CSoapRootHandler::ProcessMember(const wchar_t* localName, int localLength, ISAXAttributes* attributes) {
    if (stack_.empty()) return E_FAIL;
    ParseState& top = stack_.back();
    const SoapFieldEntry* entry = nullptr;
    int index = 0;
    if (top.fields != nullptr) {
        // index counts every field, received or not, so it names the same bit here as in
        // SelectOperation and CheckComplete.
        for (const SoapFieldEntry* field = top.fields; field->nameW != nullptr; ++field, ++index) {
            if (ClientReceives(*field) &&
                SoapNameIs(localName, localLength, field->nameW, field->nameLength, field->hash)) {
                entry = field;
                break;
            }
        }
    }
    // An unknown name fails inside the operation but may be skipped inside the header.
    if (entry == nullptr) return phase_ == ParsePhase::InHeader ? UnknownHeader(attributes) : E_FAIL;
    const std::uint64_t bit = std::uint64_t{1} << index;
    // Each member may appear only once; a repeat finds its bit already set.
    if ((top.foundBits & bit) != 0) return E_FAIL;
    top.foundBits |= bit;
    ++top.found;

    ParseState member;
    member.object = top.object;
    member.member = entry;
    member.operationIndex = top.operationIndex;
    member.depth = depth_;

    const wchar_t* nil = nullptr;
    int nilLength = 0;
    bool isNil = false;
    // Example: xsi:nil="true" or "1" makes the member nil, while "false" or an unparseable value
    // lets it be read normally.
    if (FindAttribute(attributes, kXmlSchemaInstanceNamespace, kXmlSchemaInstanceNamespaceLength, kNil, nil,
                      nilLength) &&
        ParseSoapBoolean(nil, nilLength, isNil) && isNil) {
        // Nil is allowed only for nullable members. The state is pushed without kReadyForText, so
        // any text inside is ignored and the member keeps its zeroed value.
        if ((entry->flags & kSoapNullable) == 0) return E_FAIL;
        noChildren_ = true;
        return PushState(member);  // left empty; popped by its end tag
    }

    // Until the member's end tag clears noChildren_, any child element of it fails.
    noChildren_ = true;
    member.flags = kReadyForText;
    if (entry->type == SoapType::String) {
        const HRESULT hr = stringBuilder_.Start(reader_.Get(), this, ElementDepthLeft(depth_));
        if (FAILED(hr)) return hr;
    } else {
        // With textRequired_ set, an end tag that comes before any text fails, so an empty boolean
        // element is rejected.
        textRequired_ = true;
        booleanText_.clear();
    }
    return PushState(member);
}

HRESULT CSoapRootHandler::UnknownHeader(ISAXAttributes* attributes) {
    const wchar_t* value = nullptr;
    int valueLength = 0;
    if (FindAttribute(attributes, kSoapEnvelopeNamespace, kSoapEnvelopeNamespaceLength, kMustUnderstand, value,
                      valueLength)) {
        bool mustUnderstand = false;
        // An unknown header whose mustUnderstand is true, or is not a boolean, raises the
        // MustUnderstand code and fails. Without the attribute, or with false, the header is
        // skipped.
        if (!ParseSoapBoolean(value, valueLength, mustUnderstand) || mustUnderstand) {
            RaiseFault(200);
            return E_FAIL;
        }
    }
    const HRESULT hr = skipHandler_.Start(reader_.Get(), this, ElementDepthLeft(depth_));
    // The skip handler keeps the element's end tag, so this depth would never
    // come down again: from here on the element is the skip handler's.
    --depth_;
    return hr;
}

HRESULT CSoapRootHandler::characters(const wchar_t* text, int length) {
    textRequired_ = false;
    // Only a member state marked kReadyForText takes text; container states and nil members ignore
    // it.
    if (stack_.empty() || (stack_.back().flags & kReadyForText) == 0) return S_OK;  // white space between elements
    const ParseState& top = stack_.back();
    char* target = static_cast<char*>(top.object) + top.member->offset;
    switch (top.member->type) {
        case SoapType::Boolean:
            // The reader may hand one element's text on in pieces (at a
            // comment, a character reference, a CDATA section), and pieces
            // such as "1" and "0" are each a boolean where the whole "10" is
            // none: the text is converted once, whole, at the element's end.
            try {
                booleanText_.append(text, static_cast<std::size_t>(length));
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            return S_OK;
        case SoapType::String: {
            BSTR& value = *reinterpret_cast<BSTR*>(target);
            // A later call replaces the value. The old string is freed only after the copy exists,
            // so on E_OUTOFMEMORY the member keeps its earlier value.
            BSTR copy = ::SysAllocStringLen(text, static_cast<UINT>(length));
            if (copy == nullptr) return E_OUTOFMEMORY;
            ::SysFreeString(value);
            value = copy;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CSoapRootHandler::CheckComplete(const ParseState& state) const {
    // Example: expected 3, found 2, and the missing received field is nullable, so the result is
    // S_OK. Member states have no fields table and always pass.
    if (state.found == state.expected || state.fields == nullptr) return S_OK;
    int index = 0;
    for (const SoapFieldEntry* field = state.fields; field->nameW != nullptr; ++field, ++index) {
        // Fields the client does not receive, and fields already found, need no check.
        if (!ClientReceives(*field) || (state.foundBits & (std::uint64_t{1} << index)) != 0) continue;
        if ((field->flags & (kSoapNullable | kSoapNotMarshalled)) == 0) return E_FAIL;
    }
    return S_OK;
}

HRESULT CSoapRootHandler::endElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                     int localLength, const wchar_t*, int) {
    // A boolean element that closes without any text fails here.
    if (textRequired_) return E_FAIL;
    noChildren_ = false;
    --depth_;
    // In the header phase, a stack of one means only the header state is left, so this end tag
    // must be the Header's own.
    if (phase_ == ParsePhase::InHeader && stack_.size() == 1) {
        if (!IsSoapEnvelopeNamespace(namespaceUri, namespaceLength) || !SoapNameIs(localName, localLength, kHeader))
            return E_FAIL;
        phase_ = ParsePhase::HeaderDone;
        return S_OK;
    }
    if (stack_.empty()) return S_OK;
    const ParseState& top = stack_.back();
    // Example: text handed in as "tr" and "ue" is joined into "true" and stored as true, while
    // "yes" fails.
    if ((top.flags & kReadyForText) != 0 && top.member->type == SoapType::Boolean) {
        bool value = false;
        if (!ParseSoapBoolean(booleanText_.data(), static_cast<int>(booleanText_.size()), value)) return E_FAIL;
        *reinterpret_cast<bool*>(static_cast<char*>(top.object) + top.member->offset) = value;
    }
    // The state is checked before it is popped. The bottom state is never popped, so the end tags
    // of the operation, Body and Envelope each check it again.
    const HRESULT hr = CheckComplete(top);
    if (FAILED(hr)) return hr;
    if (stack_.size() > 1) stack_.pop_back();
    return S_OK;
}

}  // namespace registration
