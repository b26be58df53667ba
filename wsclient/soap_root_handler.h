#pragma once
// Client side of a SOAP 1.1 document/literal exchange: writes the request
// from the proxy's operation table and, as the reader's content handler,
// checks the response envelope and fills the out-members of the call's
// parameter record. Every rejection ends the parse with E_FAIL; elements
// nested deeper than kMaxElementDepth end it with kHrAnswerTooDeep.
#include "platform/com_ptr.h"
#include "wsclient/dtd_refusing_handler.h"
#include "wsclient/sax_string_builder.h"
#include "wsclient/skip_handler.h"
#include "wsclient/soap_operation_table.h"
#include "wsclient/write_stream_on_cstring.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace registration {

enum class ParsePhase { Start, InEnvelope, InHeader, HeaderDone, InBody, InOperation };

class CSoapRootHandler : public ISAXContentHandlerImpl {
public:
    // What the generated proxy supplies about its service.
    virtual const SoapFunctionEntry* const* OperationTable() const = 0;
    virtual const SoapHeaderEntry* const* HeaderTable() const = 0;
    virtual const wchar_t* ServiceNamespaceW(int* length) const = 0;
    virtual const wchar_t* ServiceName(int* length) const {
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    virtual const char* ServiceNamespaceA(int* length) const = 0;
    virtual HRESULT InvokeOperation(int /*operationIndex*/) { return E_NOTIMPL; }
    virtual void* HeaderObject() = 0;
    virtual ~CSoapRootHandler() {
        // The reader must not keep pointing at a handler that is going away.
        if (reader_) reader_->putContentHandler(nullptr);
    }

    // Makes the reader refuse document type declarations. The reader's
    // HRESULT when it takes no lexical handler: it must then not be used.
    [[nodiscard]] HRESULT GuardReader() { return dtdHandler_.Install(reader_.Get()); }

    // Client side: nothing is sent back, the parse fails on its own.
    virtual HRESULT RaiseFault(int /*faultCode*/) { return S_OK; }
    virtual HRESULT SelectOperation();
    // Parses `stream` with the reader set up by the proxy. Returns the
    // reader's result (a callback's failure is passed through unchanged).
    virtual HRESULT ParseResponse(IUnknown* stream);
    // Writes the request envelope of the current operation into `stream`;
    // on failure the stream holds a prefix of it.
    virtual HRESULT GenerateRequest(CWriteStreamOnCString& stream);
    // Code units the last request carried as U+FFFD because XML does not
    // allow them (see AppendSoapEscaped).
    [[nodiscard]] std::size_t ReplacedCharacters() const noexcept { return replacedCharacters_; }
    virtual void ReleaseParseState();
    virtual void ReleaseHeaderState() {}

    // ISAXContentHandler
    HRESULT STDMETHODCALLTYPE startDocument() override;
    HRESULT STDMETHODCALLTYPE startElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                           int localLength, const wchar_t* qName, int qNameLength,
                                           ISAXAttributes* attributes) override;
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t* namespaceUri, int namespaceLength, const wchar_t* localName,
                                         int localLength, const wchar_t* qName, int qNameLength) override;
    HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) override;

    // State the proxy sets around one call.
    [[nodiscard]] HRESULT PushHeaderState(int operationIndex);
    void SetParameterRecord(void* record) noexcept { record_ = record; }
    void ClearParseStack() noexcept { stack_.clear(); }
    void SetClient(bool client) noexcept { client_ = client; }
    [[nodiscard]] ISAXXMLReader* Reader() const noexcept { return reader_.Get(); }
    [[nodiscard]] Plinth::ComPtr<ISAXXMLReader>& ReaderHolder() noexcept { return reader_; }
    [[nodiscard]] ParsePhase Phase() const noexcept { return phase_; }
    [[nodiscard]] const CSkipHandler& SkipHandler() const noexcept { return skipHandler_; }

protected:
    CSoapRootHandler() = default;

private:
    static constexpr unsigned kReadyForText = 0x1;

    struct ParseState {
        void* object = nullptr;                      // record being filled
        const SoapFieldEntry* fields = nullptr;      // table of its elements (null for a member)
        const SoapFieldEntry* member = nullptr;      // the member that receives text
        unsigned flags = 0;
        int operationIndex = 0;
        int expected = 0;
        int found = 0;
        std::uint64_t foundBits = 0;
        int depth = 0;
    };

    HRESULT ProcessMember(const wchar_t* localName, int localLength, ISAXAttributes* attributes);
    HRESULT UnknownHeader(ISAXAttributes* attributes);
    HRESULT CheckComplete(const ParseState& state) const;
    HRESULT PushState(const ParseState& state);

    ParsePhase phase_ = ParsePhase::Start;
    bool noChildren_ = false;
    bool textRequired_ = false;
    int depth_ = 0;
    bool client_ = false;
    std::vector<ParseState> stack_;
    std::wstring booleanText_;  // text of the boolean element being read, converted at its end
    void* record_ = nullptr;
    std::size_t replacedCharacters_ = 0;
    CSAXStringBuilder stringBuilder_;
    CSkipHandler skipHandler_;
    CDtdRefusingHandler dtdHandler_;  // outlives the reader that points at it
    Plinth::ComPtr<ISAXXMLReader> reader_;
};

// Boolean text as a response may carry it: only the whole text "true", "1",
// "false" or "0" is valid.
[[nodiscard]] bool ParseSoapBoolean(const wchar_t* text, int length, bool& value) noexcept;

}  // namespace registration
