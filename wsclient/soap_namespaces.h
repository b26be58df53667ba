#pragma once
// Namespace URIs and names of the SOAP 1.1 envelope that the request writer
// and the response parsers share.
#include "wsclient/soap_hash.h"

namespace registration {

inline constexpr wchar_t kSoapEnvelopeNamespace[] = L"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr int kSoapEnvelopeNamespaceLength = sizeof(kSoapEnvelopeNamespace) / sizeof(wchar_t) - 1;
inline constexpr std::uint32_t kSoapEnvelopeNamespaceHash = SoapHash(kSoapEnvelopeNamespace);
inline constexpr wchar_t kXmlSchemaInstanceNamespace[] = L"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr int kXmlSchemaInstanceNamespaceLength =
    sizeof(kXmlSchemaInstanceNamespace) / sizeof(wchar_t) - 1;

inline constexpr char kSoapEnvelopeStartTag[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// Whole name plus its hash, for the fixed names the parsers look for.
struct SoapName {
    const wchar_t* text;
    int length;
    std::uint32_t hash;
};
template <std::size_t N>
constexpr SoapName MakeSoapName(const wchar_t (&text)[N]) noexcept {
    return SoapName{text, static_cast<int>(N - 1), SoapHash(text)};
}
inline bool SoapNameIs(const wchar_t* name, int length, const SoapName& expected) noexcept {
    return SoapNameIs(name, length, expected.text, expected.length, expected.hash);
}
inline bool IsSoapEnvelopeNamespace(const wchar_t* uri, int length) noexcept {
    return SoapNameIs(uri, length, kSoapEnvelopeNamespace, kSoapEnvelopeNamespaceLength,
                      kSoapEnvelopeNamespaceHash);
}

}  // namespace registration
