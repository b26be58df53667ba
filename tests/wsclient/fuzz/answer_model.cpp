/*
 * Decides from raw bytes alone whether an answer is acceptable and which boolean it carries.
 * JudgeAnswer first turns the bytes into characters with DecodeDocument, where the byte-order mark
 * picks UTF-8 or UTF-16 and line ends are normalised. DocumentReader then walks that text once,
 * checking well-formedness and namespaces. It feeds each start tag with resolved names, each text
 * piece and each end tag, in document order, to EnvelopeRules. EnvelopeRules tracks the phase
 * through envelope, header, body and wrapper, and collects the result's text. The first fault
 * anywhere throws Malformed, which JudgeAnswer turns into an unacceptable verdict with its reason.
 */
#include "answer_model.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace nvfuzz {
namespace {

using Text = std::u32string;

// These are compared as exact character strings: the SOAP name against element and mustUnderstand
// URIs, the XSI name for nil, and the last two in the reserved-binding checks.
const Text kSoapNamespace = U"http://schemas.xmlsoap.org/soap/envelope/";
const Text kXsiNamespace = U"http://www.w3.org/2001/XMLSchema-instance";
const Text kXmlNamespace = U"http://www.w3.org/XML/1998/namespace";
const Text kXmlnsNamespace = U"http://www.w3.org/2000/xmlns/";

// Thrown inside this file only: the first well-formedness error ends the
// judgement, and unwinding is the shortest way out of the reader.
struct Malformed {
    // Ends up as AnswerVerdict::reason.
    std::string reason;
};
// Never returns, so callers use it in a branch with nothing after it.
[[noreturn]] void Fail(const char* reason) { throw Malformed{reason}; }

// Tab, LF, CR and the listed ranges; surrogates, U+FFFE and U+FFFF fall outside them.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}
bool IsSpace(char32_t c) { return c == 0x20 || c == 0x9 || c == 0xD || c == 0xA; }
// ':' counts as a name character here, so Name reads "soap:Body" whole and SplitQName splits it
// later.
bool IsNameStart(char32_t c) {
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool IsNameChar(char32_t c) {
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Folds only ASCII letters, so "utf-8" matches "UTF-8", while "UTF8" and "UTF-8 " do not; other
// characters must be equal as they are.
bool EqualsIgnoringAsciiCase(const Text& text, const char* expected) {
    std::size_t i = 0;
    for (; expected[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char32_t c = text[i];
        if (c >= 'a' && c <= 'z') c -= 0x20;
        char32_t e = static_cast<char32_t>(static_cast<unsigned char>(expected[i]));
        if (e >= 'a' && e <= 'z') e -= 0x20;
        if (c != e) return false;
    }
    // The loop stops at the end of expected, so this rejects text that is longer.
    return i == text.size();
}

enum class Encoding { Utf8, Utf16 };

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Text DecodeUtf8(const std::string& bytes, std::size_t at) {
    Text out;
    out.reserve(bytes.size());
    while (at < bytes.size()) {
        // The lead byte fixes how many continuation bytes follow and the smallest value that
        // length may carry; leads 0x80–0xC1 and 0xF5–0xFF fail.
        const unsigned lead = static_cast<unsigned char>(bytes[at]);
        int extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, c = lead & 0x1Fu, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, c = lead & 0x0Fu, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, c = lead & 0x07u, minimum = 0x10000;
        } else {
            Fail("invalid UTF-8 lead byte");
        }
        ++at;
        for (int i = 0; i < extra; ++i, ++at) {
            if (at >= bytes.size()) Fail("truncated UTF-8 sequence");
            const unsigned next = static_cast<unsigned char>(bytes[at]);
            if ((next & 0xC0u) != 0x80u) Fail("invalid UTF-8 continuation byte");
            // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            c = (c << 6) | (next & 0x3Fu);
        }
        // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 gives the surrogate
        // 0xD800; F4 90 80 80 gives 0x110000; all three fail.
        if (c < minimum || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) Fail("invalid UTF-8 sequence");
        out += c;
    }
    return out;
}

Text DecodeUtf16(const std::string& bytes, std::size_t at, bool bigEndian) {
    // Counted from after the mark, so a trailing half unit fails before anything is decoded.
    if ((bytes.size() - at) % 2 != 0) Fail("odd number of bytes in UTF-16");
    Text out;
    auto unit = [&](std::size_t i) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (; at < bytes.size(); at += 2) {
        const char32_t c = unit(at);
        if (c >= 0xDC00 && c <= 0xDFFF) Fail("lone low surrogate");
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A pair needs four bytes from at; at + 3 >= size means fewer remain.
            if (at + 3 >= bytes.size()) Fail("lone high surrogate");
            const char32_t low = unit(at + 2);
            if (low < 0xDC00 || low > 0xDFFF) Fail("lone high surrogate");
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out += 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low unit; the loop's own step then moves past the pair.
            at += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Characters of the document after its byte-order mark, line ends
// normalised to line feeds as every XML processor hands them on.
Text DecodeDocument(const std::string& bytes, Encoding& encoding) {
    // Input shorter than the mark simply does not match.
    auto starts = [&](const char* mark, std::size_t length) { return bytes.compare(0, length, mark, length) == 0; };
    Text raw;
    if (starts("\xEF\xBB\xBF", 3)) {
        encoding = Encoding::Utf8;
        raw = DecodeUtf8(bytes, 3);
    } else if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        encoding = Encoding::Utf16;
        // FE FF is big-endian and FF FE little-endian, so the first byte tells them apart. UTF-16
        // without a mark falls to the UTF-8 branch.
        raw = DecodeUtf16(bytes, 2, bytes[0] == '\xFE');
    } else {
        encoding = Encoding::Utf8;
        raw = DecodeUtf8(bytes, 0);
    }
    Text text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Checked before line ends are normalised, so a NUL fails whichever encoding carried it.
        if (!IsXmlChar(raw[i])) Fail("character not allowed in XML");
        // CR LF becomes one LF and a lone CR also becomes LF: "a\r\n\rb" reads as "a\n\nb".
        if (raw[i] == '\r') {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            text += raw[i];
        }
    }
    return text;
}

// qName is the name as written; uri and local are filled only for plain attributes, and uri stays
// empty for unprefixed ones, which are in no namespace.
struct Attribute {
    Text qName;
    Text value;
    Text uri;
    Text local;
};

// Exact match without trimming, so " true" or "True" fails; value is set only on success.
bool BooleanText(const Text& text, bool& value) {
    if (text == U"true" || text == U"1") return value = true, true;
    if (text == U"false" || text == U"0") return value = false, true;
    return false;
}

// Returns the first match. Unprefixed attributes have an empty uri, so an unprefixed
// mustUnderstand or nil is never found.
const Text* FindAttribute(const std::vector<Attribute>& attributes, const Text& uri, const Text& local) {
    for (const Attribute& attribute : attributes)
        if (attribute.uri == uri && attribute.local == local) return &attribute.value;
    return nullptr;
}

// The answer's envelope rules, fed with the document's events: elements with
// resolved names, and the text between them.
class EnvelopeRules {
public:
    void Start(const Text& uri, const Text& local, const std::vector<Attribute>& attributes) {
        // skipped_ counts the open elements of a header entry, the entry included; nothing inside
        // an entry is checked.
        if (skipped_ > 0) {
            ++skipped_;
            return;
        }
        // noChildren_ is set when the result opens and cleared by the next End, which can only be
        // the result's own since any child fails here.
        if (noChildren_) Fail("element inside the result");
        switch (phase_) {
            case Phase::Start:
            case Phase::InEnvelope:
            case Phase::HeaderDone:
                if (uri != kSoapNamespace) Fail("element outside the SOAP envelope namespace");
                if (local == U"Envelope") {
                    if (phase_ != Phase::Start) Fail("nested Envelope");
                    phase_ = Phase::InEnvelope;
                } else if (local == U"Header") {
                    if (phase_ != Phase::InEnvelope) Fail("misplaced Header");
                    phase_ = Phase::InHeader;
                } else if (local == U"Body") {
                    if (phase_ == Phase::Start) Fail("Body as document element");
                    phase_ = Phase::InBody;
                }
                // Any other name in the envelope namespace is passed over,
                // even as the document element.
                return;
            case Phase::InBody:
                // Whatever the body's first child is called, it wraps the answer.
                frames_ = {Frame::Wrapper};
                phase_ = Phase::InWrapper;
                return;
            // Any element directly inside Header is an entry, whatever its namespace.
            case Phase::InHeader:
                HeaderEntry(attributes);
                return;
            case Phase::InWrapper:
                Member(local, attributes);
                return;
        }
    }

    // Called once for each end tag, a self-closing tag included.
    void End() {
        if (skipped_ > 0) {
            --skipped_;  // the skipped entry's own end tag ends the skip unseen
            return;
        }
        if (frames_.back() == Frame::Result) {
            // The element's value is all its text: a reader may hand it on in
            // pieces, and no piece alone is the answer.
            bool value = false;
            // "tr<!--x-->ue" arrives as two pieces that join to "true", giving true; " true"
            // fails.
            if (!BooleanText(resultText_, value)) Fail("result text is not a boolean");
            result_ = value;
        }
        noChildren_ = false;
        // Leaves the Headers frame in place, so the envelope's and body's ends that follow fall
        // through harmlessly.
        if (phase_ == Phase::InHeader && frames_.back() == Frame::Headers) {
            phase_ = Phase::HeaderDone;
            return;
        }
        // The wrapper stays at the bottom after it ends, so the body's and envelope's ends pass
        // this check with resultFound_ already true; an empty or text-only wrapper fails.
        if (frames_.back() == Frame::Wrapper && !resultFound_) Fail("wrapper without result");
        // The bottom frame is never popped: Headers before the body, Wrapper after it.
        if (frames_.size() > 1) frames_.pop_back();
    }

    // Text reaches here in pieces split at comments and processing instructions; only text inside
    // the result is kept.
    void Characters(const Text& piece) {
        if (skipped_ > 0) return;
        if (frames_.back() != Frame::Result) return;  // white space and text between elements
        resultText_ += piece;
    }

    // False until a result ends, so it stays false without a body or with an empty body.
    [[nodiscard]] bool Result() const { return result_; }

private:
    enum class Phase { Start, InEnvelope, InHeader, HeaderDone, InBody, InWrapper };
    enum class Frame { Headers, Wrapper, Result };

    void HeaderEntry(const std::vector<Attribute>& attributes) {
        if (const Text* must = FindAttribute(attributes, kSoapNamespace, U"mustUnderstand")) {
            bool value = false;
            // mustUnderstand "0" or "false" is allowed; "1", "true" or a non-boolean value fails.
            if (!BooleanText(*must, value) || value) Fail("header entry must be understood");
        }
        skipped_ = 1;
    }

    void Member(const Text& local, const std::vector<Attribute>& attributes) {
        // Only the local name is checked, not its namespace, and only a direct child of the
        // wrapper can be the member.
        if (frames_.back() != Frame::Wrapper || local != U"RorurerurevorizODResult")
            Fail("unexpected element in the wrapper");
        // Also catches a second body child named as the result, since Wrapper remains the bottom
        // frame after the wrapper closes.
        if (resultFound_) Fail("second result");
        resultFound_ = true;
        if (const Text* nil = FindAttribute(attributes, kXsiNamespace, U"nil")) {
            bool value = false;
            // nil "true" or "1" fails; "false", "0" or any other value lets the result be read.
            if (BooleanText(*nil, value) && value) Fail("nil result");
        }
        noChildren_ = true;
        frames_.push_back(Frame::Result);
    }

    Phase phase_ = Phase::Start;
    std::vector<Frame> frames_ = {Frame::Headers};
    int skipped_ = 0;
    bool noChildren_ = false;
    // Never cleared; resultFound_ keeps it to one element's text.
    Text resultText_;
    bool resultFound_ = false;
    bool result_ = false;
};

// A one-pass reader of one XML document held in memory; it reports the
// document's events to EnvelopeRules and throws Malformed at the first fault.
class DocumentReader {
public:
    // text is held by reference and must outlive Read.
    DocumentReader(const Text& text, Encoding encoding, EnvelopeRules& rules)
        : text_(text), encoding_(encoding), rules_(rules) {}

    void Read() {
        // A declaration only counts at the very start and with white space after "<?xml";
        // "<?xml?>" then fails in Misc as a reserved target, while "<?xmlfoo ...?>" is an ordinary
        // instruction.
        if (Next(U"<?xml") && at_ + 5 < text_.size() && IsSpace(text_[at_ + 5])) XmlDeclaration();
        Misc();
        if (!Next(U"<")) Fail("no document element");
        Element();
        Misc();
        // Misc has taken trailing white space, comments and instructions; anything else fails.
        if (at_ != text_.size()) Fail("content after the document element");
    }

private:
    bool Next(const char32_t* what) const {
        const std::size_t length = std::char_traits<char32_t>::length(what);
        return text_.compare(at_, length, what, length) == 0;
    }
    // Returns 0 at the end; 0 is no name start, quote, digit or ';', so each caller's check fails
    // there.
    [[nodiscard]] char32_t Peek() const { return at_ < text_.size() ? text_[at_] : 0; }
    void Expect(const char32_t* what, const char* reason) {
        if (!Next(what)) Fail(reason);
        at_ += std::char_traits<char32_t>::length(what);
    }
    bool SkipSpace() {
        const std::size_t from = at_;
        while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
        return at_ != from;
    }

    Text Name() {
        if (!IsNameStart(Peek())) Fail("invalid name");
        const std::size_t from = at_;
        while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
        return text_.substr(from, at_ - from);
    }

    void XmlDeclaration() {
        at_ += 5;
        // Needs white space and then the name; otherwise it restores at_ and returns empty, so the
        // next pseudo-attribute is tried from the same place.
        auto pseudoAttribute = [&](const char32_t* name) {
            const std::size_t from = at_;
            if (!SkipSpace() || !Next(name)) {
                at_ = from;
                return Text();
            }
            at_ += std::char_traits<char32_t>::length(name);
            SkipSpace();
            Expect(U"=", "XML declaration without '='");
            SkipSpace();
            const char32_t quote = Peek();
            if (quote != '"' && quote != '\'') Fail("XML declaration value without quotes");
            // The value runs to the next matching quote; no references are read inside it.
            const std::size_t end = text_.find(quote, at_ + 1);
            if (end == Text::npos) Fail("unterminated XML declaration value");
            Text value = text_.substr(at_ + 1, end - at_ - 1);
            at_ = end + 1;
            if (value.empty()) Fail("empty XML declaration value");
            return value;
        };
        const Text version = pseudoAttribute(U"version");
        // 1.x other than 1.0 is read as 1.0 by a 1.0 processor.
        if (version.size() < 3 || version.compare(0, 2, U"1.") != 0) Fail("invalid XML version");
        for (std::size_t i = 2; i < version.size(); ++i)
            if (version[i] < '0' || version[i] > '9') Fail("invalid XML version");
        const Text encoding = pseudoAttribute(U"encoding");
        if (!encoding.empty()) {
            // Only the first character of the name is checked.
            if (!((encoding[0] >= 'A' && encoding[0] <= 'Z') || (encoding[0] >= 'a' && encoding[0] <= 'z')))
                Fail("invalid encoding name");
            // A UTF-16 byte-order mark decides the encoding whatever the
            // declaration says, as XML readers take it: the characters are the
            // same either way. Without a mark the bytes are UTF-8 and must be
            // declared so.
            if (encoding_ == Encoding::Utf8 && !EqualsIgnoringAsciiCase(encoding, "UTF-8"))
                Fail("encoding other than the document's");
        }
        const Text standalone = pseudoAttribute(U"standalone");
        if (!standalone.empty() && standalone != U"yes" && standalone != U"no") Fail("invalid standalone value");
        SkipSpace();
        // Pseudo-attributes out of order end here: with standalone before encoding, encoding is
        // not found, standalone is read, and "encoding=..." fails this Expect.
        Expect(U"?>", "unterminated XML declaration");
    }

    void Misc() {
        while (true) {
            SkipSpace();
            if (Next(U"<!--")) {
                Comment();
            } else if (Next(U"<?")) {
                ProcessingInstruction();
            } else if (Next(U"<!DOCTYPE")) {
                // SOAP messages carry none, and the library refuses them.
                Fail("document type declaration");
            } else if (Next(U"<!")) {
                Fail("markup declaration outside a document type declaration");
            } else {
                return;
            }
        }
    }

    void Comment() {
        at_ += 4;
        const std::size_t end = text_.find(U"--", at_);
        if (end == Text::npos) Fail("unterminated comment");
        // The first "--" must close the comment, so "<!-- a --->" fails because that "--" is
        // followed by '-'.
        if (end + 2 >= text_.size() || text_[end + 2] != '>') Fail("'--' inside a comment");
        at_ = end + 3;
    }

    void ProcessingInstruction() {
        at_ += 2;
        // Name rejects white space straight after "<?".
        const Text target = Name();
        if (EqualsIgnoringAsciiCase(target, "xml")) Fail("reserved processing instruction target");
        if (target.find(':') != Text::npos) Fail("colon in a processing instruction target");
        // After the target comes "?>" at once or white space; "<?a=b?>" fails here.
        if (!Next(U"?>") && !SkipSpace()) Fail("invalid processing instruction");
        // The content is not examined.
        const std::size_t end = text_.find(U"?>", at_);
        if (end == Text::npos) Fail("unterminated processing instruction");
        at_ = end + 2;
    }

    // One reference after '&': appends the character it stands for.
    void Reference(Text& out) {
        ++at_;
        if (Peek() == '#') {
            ++at_;
            // Only a lowercase x starts a hex reference; "&#X41;" finds no digits and fails.
            const bool hex = Peek() == 'x';
            if (hex) ++at_;
            std::uint32_t value = 0;
            const std::size_t from = at_;
            while (true) {
                const char32_t c = Peek();
                std::uint32_t digit = 0;
                if (c >= '0' && c <= '9') {
                    digit = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    digit = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    digit = c - 'A' + 10;
                } else {
                    break;
                }
                // Once above 0x10FFFF the value stops growing, so it cannot wrap: at most 0x10FFFF
                // * 16 + 15 = 0x10FFFFF. IsXmlChar then rejects it.
                value = value > 0x10FFFF ? value : value * (hex ? 16u : 10u) + digit;
                ++at_;
            }
            if (at_ == from || Peek() != ';') Fail("invalid character reference");
            ++at_;
            // "&#0;" and "&#xD800;" fail. "&#13;" yields a CR that stays, since line ends were
            // normalised earlier.
            if (!IsXmlChar(value)) Fail("character reference to a character not allowed in XML");
            out += static_cast<char32_t>(value);
            return;
        }
        const Text name = Name();
        if (Peek() != ';') Fail("unterminated entity reference");
        ++at_;
        // Only these five exist, since a document type declaration is refused.
        static const std::pair<const char32_t*, char32_t> kPredefined[] = {
            {U"lt", '<'}, {U"gt", '>'}, {U"amp", '&'}, {U"apos", '\''}, {U"quot", '"'}};
        for (const auto& entity : kPredefined) {
            if (name == entity.first) {
                out += entity.second;
                return;
            }
        }
        Fail("undeclared entity");
    }

    struct Bindings {
        std::vector<std::pair<Text, Text>> scope;  // prefix, URI; later ones hide earlier ones
        // Searches from the innermost declaration. The empty prefix is the default namespace, and
        // xmlns="" stores an empty URI that hides an outer default.
        const Text* Find(const Text& prefix) const {
            for (auto it = scope.rbegin(); it != scope.rend(); ++it)
                if (it->first == prefix) return &it->second;
            return nullptr;
        }
    };

    // "a:b" gives "a" and "b"; "a:b:c", ":b", "a:" and "a:1b" fail.
    static void SplitQName(const Text& qName, Text& prefix, Text& local) {
        const std::size_t colon = qName.find(':');
        if (colon == Text::npos) {
            prefix.clear();
            local = qName;
            return;
        }
        prefix = qName.substr(0, colon);
        local = qName.substr(colon + 1);
        if (prefix.empty() || local.empty() || local.find(':') != Text::npos || !IsNameStart(local[0]))
            Fail("invalid qualified name");
    }

    Text AttributeValue() {
        const char32_t quote = Peek();
        if (quote != '"' && quote != '\'') Fail("attribute value without quotes");
        ++at_;
        Text value;
        while (true) {
            if (at_ >= text_.size()) Fail("unterminated attribute value");
            const char32_t c = text_[at_];
            if (c == quote) break;
            if (c == '<') Fail("'<' in an attribute value");
            if (c == '&') {
                Reference(value);
                continue;
            }
            // Literal white space becomes spaces, but references are appended unchanged: "a&#10;b"
            // keeps its LF while a literal line end turns into a space.
            value += IsSpace(c) ? U' ' : c;
            ++at_;
        }
        ++at_;
        return value;
    }

    struct OpenElement {
        Text qName;
        std::size_t bindings;  // size of the binding scope before this element
    };

    // A start tag after its '<'; false when it closed itself.
    bool StartTag(std::vector<OpenElement>& open) {
        ++at_;
        const Text qName = Name();
        std::vector<Attribute> attributes;
        while (true) {
            const bool spaced = SkipSpace();
            if (Next(U"/>") || Next(U">")) break;
            // "<a b='1'c='2'>" fails here.
            if (!spaced) Fail("attributes not separated by white space");
            Attribute attribute;
            attribute.qName = Name();
            SkipSpace();
            Expect(U"=", "attribute without '='");
            SkipSpace();
            attribute.value = AttributeValue();
            for (const Attribute& other : attributes)
                if (other.qName == attribute.qName) Fail("duplicate attribute");
            attributes.push_back(std::move(attribute));
        }
        const bool empty = Next(U"/>");
        at_ += empty ? 2 : 1;

        // Recorded before this tag's declarations, so EndElement restores the enclosing scope.
        open.push_back({qName, bindings_.scope.size()});
        std::vector<Attribute> plain;
        // All of this tag's declarations enter the scope before any name is resolved, so their
        // order among the attributes does not matter.
        for (Attribute& attribute : attributes) {
            Text prefix, local;
            SplitQName(attribute.qName, prefix, local);
            if (prefix.empty() && local == U"xmlns") {
                if (attribute.value == kXmlNamespace || attribute.value == kXmlnsNamespace)
                    Fail("default namespace bound to a reserved name");
                // xmlns="" binds the default to an empty URI, leaving unprefixed elements in no
                // namespace.
                bindings_.scope.emplace_back(Text(), attribute.value);
            } else if (prefix == U"xmlns") {
                if (attribute.value.empty()) Fail("prefix bound to no namespace");
                if (local == U"xmlns") Fail("the xmlns prefix declared");
                // The xml prefix may be declared only to its own namespace, and no other prefix
                // may take that namespace.
                if ((local == U"xml") != (attribute.value == kXmlNamespace)) Fail("the xml prefix rebound");
                if (attribute.value == kXmlnsNamespace) Fail("prefix bound to the xmlns namespace");
                bindings_.scope.emplace_back(local, attribute.value);
            } else {
                plain.push_back(std::move(attribute));
            }
        }
        for (Attribute& attribute : plain) {
            Text prefix;
            SplitQName(attribute.qName, prefix, attribute.local);
            if (!prefix.empty()) attribute.uri = Resolve(prefix);
        }
        // Unprefixed attributes are skipped here; their written names were already compared. "a:x"
        // and "b:x" with a and b bound to one URI fail.
        for (std::size_t i = 0; i < plain.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (!plain[i].uri.empty() && plain[i].uri == plain[j].uri && plain[i].local == plain[j].local)
                    Fail("duplicate attribute by namespace");
        Text prefix, local;
        SplitQName(qName, prefix, local);
        const Text* defaultUri = bindings_.Find(Text());
        // Unprefixed elements take the default namespace; unprefixed attributes never do.
        const Text uri = !prefix.empty() ? Resolve(prefix) : defaultUri != nullptr ? *defaultUri : Text();
        rules_.Start(uri, local, plain);
        // False for "/>", so the caller ends the element at once.
        return !empty;
    }

    Text Resolve(const Text& prefix) {
        // The xml prefix is bound without a declaration.
        if (prefix == U"xml") return kXmlNamespace;
        if (prefix == U"xmlns") Fail("the xmlns prefix used on a name");
        const Text* uri = bindings_.Find(prefix);
        if (uri == nullptr) Fail("undeclared namespace prefix");
        return *uri;
    }

    void EndElement(std::vector<OpenElement>& open) {
        // Drops the bindings this element declared.
        bindings_.scope.resize(open.back().bindings);
        open.pop_back();
        rules_.End();
    }

    // The document element and everything inside it, without recursion (a
    // hostile answer nests as deep as it likes).
    void Element() {
        // Open elements live on this stack, so depth costs memory, not call stack.
        std::vector<OpenElement> open;
        if (!StartTag(open)) {
            EndElement(open);
            return;
        }
        Text piece;
        // Text, references and CDATA between two pieces of markup join into one piece:
        // "a&amp;<![CDATA[b]]>" arrives as one call with "a&b".
        auto endPiece = [&] {
            if (!piece.empty()) rules_.Characters(piece);
            piece.clear();
        };
        while (!open.empty()) {
            if (at_ >= text_.size()) Fail("unclosed element");
            const char32_t c = text_[at_];
            if (c == '&') {
                Reference(piece);
            } else if (c != '<') {
                // Checked at each text character, so a literal "]]>" anywhere in text fails.
                if (Next(U"]]>")) Fail("']]>' in text");
                piece += c;
                ++at_;
            } else if (Next(U"<![CDATA[")) {
                const std::size_t end = text_.find(U"]]>", at_ + 9);
                if (end == Text::npos) Fail("unterminated CDATA section");
                // CDATA content is taken as written; references in it are not expanded.
                piece += text_.substr(at_ + 9, end - at_ - 9);
                at_ = end + 3;
            } else if (Next(U"<!--")) {
                endPiece();
                Comment();
            } else if (Next(U"<?")) {
                endPiece();
                ProcessingInstruction();
            } else if (Next(U"<!")) {
                Fail("markup declaration inside an element");
            } else if (Next(U"</")) {
                endPiece();
                at_ += 2;
                // Compared by written name, not resolved name: "</b:x>" does not end "<a:x>" even
                // if both prefixes share one URI.
                if (Name() != open.back().qName) Fail("end tag does not match its start tag");
                SkipSpace();
                Expect(U">", "unterminated end tag");
                EndElement(open);
            } else {
                endPiece();
                if (!StartTag(open)) EndElement(open);
            }
        }
    }

    const Text& text_;
    Encoding encoding_;
    EnvelopeRules& rules_;
    std::size_t at_ = 0;
    Bindings bindings_;
};

}  // namespace

AnswerVerdict JudgeAnswer(const std::string& bytes) {
    AnswerVerdict verdict;
    try {
        Encoding encoding = Encoding::Utf8;
        const Text text = DecodeDocument(bytes, encoding);
        EnvelopeRules rules;
        DocumentReader(text, encoding, rules).Read();
        // Reached only when decoding, reading and every rule passed.
        verdict.acceptable = true;
        verdict.result = rules.Result();
    } catch (const Malformed& malformed) {
        // acceptable and result stay false.
        verdict.reason = malformed.reason;
    }
    return verdict;
}

}  // namespace nvfuzz
