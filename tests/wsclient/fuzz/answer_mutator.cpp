/*
 * Builds a fixed set of valid SOAP answers and turns any (seed, index) pair into a reproducible
 * hostile variant of one of them. MakeMutant seeds a splitmix64 generator from the pair and picks
 * a seed answer. It then applies one to three functions drawn from kMutations, each editing the
 * byte string in place with the same generator, and records their names in the recipe. The
 * mutations share a few locators: Boundary for places between markup, Elements for a one-pass map
 * of element spans, ResultText for the result element's text, and TextPlace, which combines the
 * last two. Every choice comes from the one generator in a fixed order, so changing a table, the
 * order of draws or a mutation's logic changes which mutant a given pair yields.
 */
#include "answer_mutator.h"

#include "tests/wsclient/answer_bytes.h"

#include <cstddef>
#include <cstdio>
#include <cctype>

namespace nvfuzz {
namespace {

// splitmix64: tiny, and the same numbers on every compiler and library
// (the standard distributions are not specified bit for bit).
class Random {
public:
    // The whole state is one 64-bit counter, so two generators built from the same value produce
    // the same sequence.
    explicit Random(std::uint64_t state) : state_(state) {}
    // Each call advances the counter by a fixed step and returns a mixed copy of it through
    // xor-shifts and multiplies; the counter itself is never returned.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, bound); 0 when bound is 0.
    std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(Next() % bound); }
    // True with chance 1/n; OneIn(1) and OneIn(0) are always true, because Below returns 0 for
    // both.
    bool OneIn(std::size_t n) { return Below(n) == 0; }
    // Picks evenly among a fixed array's N entries, so adding, removing or reordering entries
    // changes every later draw for a given seed.
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

private:
    // Advanced only by Next; every helper below draws through it.
    std::uint64_t state_;
};

// Used both to build the seed answers and by WrongNamespace, which searches for this exact text in
// order to replace it.
const std::string kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Found as a plain substring, so a prefixed tag such as r:...Result matches too, and so does the
// name inside an inserted declaration if that comes first.
const std::string kResultName = "RorurerurevorizODResult";

// Positions just before a '<' or just after a '>', and both ends: where
// markup can go without splitting a tag (in a well-formed document).
std::size_t Boundary(const std::string& s, Random& random) {
    // Both ends are always candidates, so an empty string yields 0. Duplicates are kept: for
    // "<a>b</a>" the points are {0, 8, 0, 3, 4, 8}, making 0 and 8 twice as likely as 3 or 4.
    std::vector<std::size_t> points = {0, s.size()};
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') points.push_back(i);
        if (s[i] == '>') points.push_back(i + 1);
    }
    return points[random.Below(points.size())];
}

// The colon counts as part of a name, so a prefixed name such as soap:Body is read whole; any
// other byte ends the name.
bool IsNameByte(char c) { return c == ':' || c == '_' || c == '-' || c == '.' || std::isalnum(static_cast<unsigned char>(c)); }

// Offsets into the string one Elements call scanned; they go stale as soon as that string is
// edited, so each mutation makes one edit from one scan.
struct Span {
    std::size_t begin;
    std::size_t end;        // after the element's end tag
    std::size_t tagEnd;     // after its start tag
    std::size_t closeBegin; // where its end tag starts (== tagEnd when it closes itself)
};

// The elements of a mostly well-formed document, found by their tags in one
// pass (a mutant may nest tens of thousands deep).
std::vector<Span> Elements(const std::string& s) {
    // An element whose start tag has been seen but not its end tag, kept on a stack.
    struct Open {
        std::string name;
        std::size_t begin;
        std::size_t tagEnd;
    };
    std::vector<Span> spans;
    std::vector<Open> open;
    // Each '<' is a candidate tag; once a tag is handled, 'at' jumps to its '>' so the next search
    // starts past it.
    for (std::size_t at = s.find('<'); at != std::string::npos; at = s.find('<', at + 1)) {
        const bool closing = at + 1 < s.size() && s[at + 1] == '/';
        const std::size_t nameBegin = at + (closing ? 2 : 1);
        // Only a letter may start a name, so comments, processing instructions, declarations and a
        // stray '<' give no span.
        if (nameBegin >= s.size() || !std::isalpha(static_cast<unsigned char>(s[nameBegin]))) continue;
        std::size_t nameEnd = nameBegin;
        while (nameEnd < s.size() && IsNameByte(s[nameEnd])) ++nameEnd;
        // A tag with no '>' after it ends the scan, since no later '<' can be closed either.
        const std::size_t tagClose = s.find('>', nameEnd);
        if (tagClose == std::string::npos) break;
        const std::string name = s.substr(nameBegin, nameEnd - nameBegin);
        // A '/' just before '>' marks an empty element: end, tagEnd and closeBegin all fall just
        // after the '>'.
        if (!closing && s[tagClose - 1] == '/') {
            spans.push_back({at, tagClose + 1, tagClose + 1, tagClose + 1});
        } else if (!closing) {
            open.push_back({name, at, tagClose + 1});
        } else {
            while (!open.empty() && open.back().name != name) open.pop_back();
            if (open.empty()) continue;
            // Spans are appended in closing order, so inner elements come before the elements
            // containing them.
            spans.push_back({open.back().begin, tagClose + 1, open.back().tagEnd, at});
            open.pop_back();
        }
        at = tagClose;
    }
    return spans;
}

// The text of the result element, as [begin, end); false when there is none.
bool ResultText(const std::string& s, std::size_t& begin, std::size_t& end) {
    // The first occurrence of the name, which may be inside a declaration or an end tag rather
    // than a start tag.
    const std::size_t name = s.find(kResultName);
    if (name == std::string::npos) return false;
    begin = s.find('>', name);
    // A self-closing result has no text, so it counts as absent.
    if (begin == std::string::npos || s[begin - 1] == '/') return false;
    ++begin;
    // The text runs to the next '<', so a comment or child inside the result ends it early; an
    // empty result gives begin == end.
    end = s.find('<', begin);
    return end != std::string::npos;
}

// Where a piece of hostile text goes: mostly into the result, else anywhere
// markup may go.
std::size_t TextPlace(const std::string& s, Random& random) {
    std::size_t begin = 0, end = 0;
    // Half the time, and only when there is result text, any offset from its first character to
    // just after its last, both ends included: the text "true" gives five choices. Otherwise any
    // markup boundary.
    if (random.OneIn(2) && ResultText(s, begin, end)) return begin + random.Below(end - begin + 1);
    return Boundary(s, random);
}

// Converts one- to three-byte UTF-8 sequences into 16-bit units. A lead byte of 0xF0 or above, a
// stray continuation byte, or a sequence cut off by the end becomes one unit holding that byte's
// value; continuation bytes are not checked. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9,
// written E9 00 little-endian.
std::string ToUtf16(const std::string& s, bool bigEndian) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned lead = static_cast<unsigned char>(s[i]);
        unsigned c = lead;
        std::size_t length = 1;
        if (lead >= 0xC0 && lead < 0xE0 && i + 1 < s.size()) {
            c = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu), length = 2;
        } else if (lead >= 0xE0 && lead < 0xF0 && i + 2 < s.size()) {
            c = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu),
            length = 3;
        }
        i += length;
        const char high = static_cast<char>((c >> 8) & 0xFFu), low = static_cast<char>(c & 0xFFu);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// Resumes after the inserted text, so a replacement that contains the searched text is not
// replaced again: utf-8 becomes utf-16 once per match.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// After the XML declaration when there is one, else at the start.
std::size_t PrologEnd(const std::string& s) {
    // Only a declaration at byte 0 counts; a byte-order mark or whitespace before it makes this
    // return 0.
    if (s.compare(0, 5, "<?xml") != 0) return 0;
    const std::size_t end = s.find("?>");
    return end == std::string::npos ? 0 : end + 2;
}

// Does nothing when ResultText finds no text, so a mutation relying on it may leave the document
// unchanged.
void SetResultText(std::string& s, const std::string& text) {
    std::size_t begin = 0, end = 0;
    if (ResultText(s, begin, end)) s.replace(begin, end - begin, text);
}

// ---- mutations ----

void Truncate(std::string& s, Random& random) { s.resize(random.Below(s.size())); }

// One to four single-bit flips; the same bit may be picked twice and cancel out.
void FlipBits(std::string& s, Random& random) {
    if (s.empty()) return;
    for (std::size_t n = 1 + random.Below(4); n > 0; --n)
        s[random.Below(s.size())] ^= static_cast<char>(1u << random.Below(8));
}

// Overwrites one to three positions with bytes that matter to XML syntax or are invalid UTF-8 on
// their own; the length never changes.
void SetBytes(std::string& s, Random& random) {
    static const char kBytes[] = {'\0', '<', '>', '&', '"', '\'', '/', ':', ' ', '=', '?', '!', '\x80', '\xFF', 'x'};
    if (s.empty()) return;
    for (std::size_t n = 1 + random.Below(3); n > 0; --n) s[random.Below(s.size())] = random.Pick(kBytes);
}

// Inserts a run of depth copies of one element, from 8 to 30000 deep; the x:y name declares its
// own namespace in every copy.
void DeepNesting(std::string& s, Random& random) {
    static const std::size_t kDepths[] = {8, 28, 29, 30, 31, 32, 33, 64, 500, 5000, 30000};
    static const char* const kNames[] = {"d", "soap:Body", "RorurerurevorizODResult", "x:y", "soap:Envelope"};
    const std::size_t depth = random.Pick(kDepths);
    const std::string name = random.Pick(kNames);
    std::string opens, closes;
    const std::string open = name == "x:y" ? "<x:y xmlns:x=\"urn:x\">" : "<" + name + ">";
    opens = nvtest::Repeat(open, depth);
    if (!random.OneIn(8)) closes = nvtest::Repeat("</" + name + ">", depth);  // else left unclosed
    std::size_t at = Boundary(s, random);
    const std::vector<Span> spans = Elements(s);
    // Elements scans the string before the insert, so tagEnd still points into it; for a
    // self-closing element tagEnd is its end, so the run lands right after it.
    if (!spans.empty() && random.OneIn(2)) at = spans[random.Below(spans.size())].tagEnd;  // inside an element
    // A third of the time the innermost element holds the text "true".
    s.insert(at, opens + (random.OneIn(3) ? "true" : "") + closes);
}

void HugeText(std::string& s, Random& random) {
    static const std::size_t kLengths[] = {4096, 30000, 60000, 66000, 200000};
    static const char* const kUnits[] = {"x", " ", "\n", "&amp;", "&#x10FFFF;", "\xC3\xA9", "<!---->", "\t\r\n"};
    const std::string unit = random.Pick(kUnits);
    // The unit repeats length / unit-size times, so the inserted text is about the chosen length:
    // "&amp;" (5 bytes) with 30000 gives 6000 copies, 30000 bytes.
    s.insert(TextPlace(s, random), nvtest::Repeat(unit, random.Pick(kLengths) / unit.size()));
}

// Each entry pairs a declaration with an optional result text that refers to what it declares. The
// nested entity l8 expands through eight levels of ten references each, to 10^8 copies of "ha".
void DocumentType(std::string& s, Random& random) {
    static const struct {
        const char* declaration;
        const char* resultText;  // replaces the result's text when not null
    } kTypes[] = {
        {"<!DOCTYPE soap:Envelope>", nullptr},
        {"<!DOCTYPE soap:Envelope [<!ENTITY r \"true\">]>", "&r;"},
        {"<!DOCTYPE soap:Envelope [<!ENTITY r \"false\">]>", "&r;"},
        {"<!DOCTYPE a [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
         "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\"><!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">"
         "<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\"><!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">"
         "<!ENTITY l6 \"&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;\"><!ENTITY l7 \"&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;\">"
         "<!ENTITY l8 \"&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;\">]>",
         "&l8;"},
        {"<!DOCTYPE soap:Envelope SYSTEM \"file:///C:/windows/win.ini\">", nullptr},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///C:/windows/win.ini\">]>", "&e;"},
        {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"https://127.0.0.1:9/evil.dtd\"> %p;]>", nullptr},
        {"<!DOCTYPE a [<!ATTLIST RorurerurevorizODResult xsi:nil CDATA \"true\">]>", nullptr},
        {"<!DOCTYPE a [<!ENTITY t \"<RorurerurevorizODResult>true</RorurerurevorizODResult>\">]>", nullptr},
        {"<!ENTITY r \"true\">", "&r;"},
        {"<!DOCTYPE a PUBLIC \"-//x//y\" \"http://127.0.0.1:9/a.dtd\">", nullptr},
    };
    const auto& type = random.Pick(kTypes);
    // The result is rewritten before the insert position is chosen, so that position is measured
    // on the final string.
    if (type.resultText != nullptr) SetResultText(s, type.resultText);
    // Four times in five it goes after the XML declaration, or at the start if there is none;
    // otherwise at any boundary, possibly after the root element.
    const std::size_t at = random.OneIn(5) ? Boundary(s, random) : PrologEnd(s);
    s.insert(at, type.declaration);
}

// Half the time the reference replaces the whole result text; otherwise, or when there is no
// result text, it is inserted at a TextPlace, which may still land inside the result.
void EntityReference(std::string& s, Random& random) {
    static const char* const kReferences[] = {"&e;",      "&nbsp;",     "&amp",      "&",     "&#0;",       "&#xD800;",
                                              "&#xFFFE;", "&#116;rue", "&#x31;",    "&lt;",  "&#;",        "&#x110000;",
                                              "&#X31;",   "&#49;",     "&quot;",    "& amp;", "&#x0000031;", "&amp;amp;"};
    const std::string reference = random.Pick(kReferences);
    std::size_t begin = 0, end = 0;
    if (random.OneIn(2) && ResultText(s, begin, end))
        s.replace(begin, end - begin, reference);
    else
        s.insert(TextPlace(s, random), reference);
}

// The copy goes right after the original, making two adjacent identical siblings; self-closing
// elements are copied too.
void DuplicateElement(std::string& s, Random& random) {
    const std::vector<Span> spans = Elements(s);
    if (spans.empty()) return;
    const Span span = spans[random.Below(spans.size())];
    s.insert(span.end, s.substr(span.begin, span.end - span.begin));
}

// The element is cut out first and the boundary is taken on the shortened string, so it may land
// back where it was, inside another element or outside the root.
void MoveElement(std::string& s, Random& random) {
    const std::vector<Span> spans = Elements(s);
    if (spans.empty()) return;
    const Span span = spans[random.Below(spans.size())];
    const std::string element = s.substr(span.begin, span.end - span.begin);
    s.erase(span.begin, span.end - span.begin);
    s.insert(Boundary(s, random), element);
}

// Three cases picked evenly. For a self-closing element closeBegin equals tagEnd, so case 1 leaves
// it alone and case 2 removes it whole.
void DropTag(std::string& s, Random& random) {
    const std::vector<Span> spans = Elements(s);
    if (spans.empty()) return;
    const Span span = spans[random.Below(spans.size())];
    switch (random.Below(3)) {
        case 0:  // the whole element
            s.erase(span.begin, span.end - span.begin);
            break;
        case 1:  // its end tag
            if (span.closeBegin != span.tagEnd) s.erase(span.closeBegin, span.end - span.closeBegin);
            break;
        default:  // its start tag
            s.erase(span.begin, span.tagEnd - span.begin);
            break;
    }
}

// Five cases picked evenly; each leaves the document unchanged when its target is missing.
void WrongNamespace(std::string& s, Random& random) {
    static const char* const kUris[] = {"http://www.w3.org/2003/05/soap-envelope",
                                        "http://schemas.xmlsoap.org/soap/envelope",
                                        "HTTP://schemas.xmlsoap.org/soap/envelope/",
                                        "http://schemas.xmlsoap.org/soap/envelope/ ",
                                        "",
                                        "urn:other"};
    switch (random.Below(5)) {
        case 0: {
            // Only the first occurrence of the namespace name is replaced.
            const std::size_t at = s.find(kEnvelopeNs);
            if (at != std::string::npos) s.replace(at, kEnvelopeNs.size(), random.Pick(kUris));
            break;
        }
        case 1: {  // rename the prefix of one tag
            const std::vector<Span> spans = Elements(s);
            if (spans.empty()) break;
            const Span span = spans[random.Below(spans.size())];
            const std::size_t colon = s.find(':', span.begin);
            // The first colon inside the start tag, possibly in an attribute value, gets an "x"
            // before it, so soap:Body becomes soapx:Body while its end tag keeps soap:. A start
            // tag without a colon gains a prefix instead.
            if (colon < span.tagEnd) s.insert(colon, "x");
            else
                s.insert(span.begin + 1, random.OneIn(2) ? "soap:" : "undeclared:");
            break;
        }
        case 2: {  // drop a namespace declaration
            const std::size_t at = s.find(" xmlns");
            if (at == std::string::npos) break;
            // Erases from the first " xmlns" through the second double quote after it, which for a
            // double-quoted declaration is the whole attribute.
            const std::size_t quote = s.find('"', s.find('"', at) + 1);
            if (quote != std::string::npos) s.erase(at, quote + 1 - at);
            break;
        }
        case 3: {  // redeclare inside an element
            const std::vector<Span> spans = Elements(s);
            if (spans.empty()) break;
            const Span span = spans[random.Below(spans.size())];
            // Inserts before "/>" in an empty element, else before ">", the same rule OddAttribute
            // uses.
            const std::size_t close = s[span.tagEnd - 2] == '/' ? span.tagEnd - 2 : span.tagEnd - 1;
            s.insert(close, random.OneIn(2) ? " xmlns=\"\"" : " xmlns:soap=\"" + std::string(random.Pick(kUris)) + "\"");
            break;
        }
        default:
            // The declaration xmlns:soap has no colon after soap, so it stays while every soap:
            // prefix becomes SOAP:, which nothing declares; texts such as soap:Server change too.
            ReplaceAll(s, "soap:", "SOAP:");
            break;
    }
}

void InvalidUtf8(std::string& s, Random& random) {
    static const char* const kSequences[] = {
        "\x80",         "\xBF",         "\xC0\xAF",     "\xC1\xBF",     "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF5\x80\x80\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xC3",     "\xFF",         "\xFE",
        "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\x01",         "\x1B",         "\x7F",         "\xC3\xA9",
        "\xF0\x9F\x98\x80", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xEF\xBB\xBF"};
    const std::string sequence = random.Pick(kSequences);
    // A third of the time any byte offset, which may split a tag or a multibyte character;
    // otherwise a TextPlace.
    const std::size_t at = random.OneIn(3) ? random.Below(s.size() + 1) : TextPlace(s, random);
    s.insert(at, sequence);
    // A quarter of the time a NUL byte is appended as well.
    if (random.OneIn(4)) s.insert(s.size(), std::string(1, '\0'));
}

void ByteOrderMark(std::string& s, Random& random) {
    // Read before any edit; only cases 3 and 4 use it, to make the declared encoding match the new
    // one.
    const bool declared = s.compare(0, 5, "<?xml") == 0;
    switch (random.Below(10)) {
        case 0:
            s.insert(0, "\xEF\xBB\xBF");
            break;
        case 1:
            s.insert(0, "\xEF\xBB\xBF\xEF\xBB\xBF");
            break;
        case 2:
            s.insert(0, random.OneIn(2) ? "\xFF\xFE" : "\xFE\xFF");
            break;
        case 3:
        case 4: {  // UTF-16 with its mark, declared as such
            const bool big = random.OneIn(2);
            std::string text = s;
            if (declared) ReplaceAll(text, "utf-8", "utf-16");
            s = (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + ToUtf16(text, big);
            break;
        }
        case 5:  // UTF-16 with its mark, declared UTF-8
            s = "\xFF\xFE" + ToUtf16(s, false);
            break;
        case 6:  // UTF-16 without a mark
            s = ToUtf16(s, random.OneIn(2));
            break;
        case 7:  // UTF-32
            s = std::string("\xFF\xFE\0\0", 4) + ToUtf16(s, false);
            break;
        case 8:
            s.insert(Boundary(s, random), "\xEF\xBB\xBF");
            break;
        default:
            // Puts whitespace ahead of everything, including the XML declaration.
            s.insert(0, random.OneIn(2) ? " " : "\n");
            break;
    }
}

// The attribute goes into a randomly chosen element's start tag. Cases are listed out of order,
// and values 5 and 6 both reach the default, so the fixed odd list is used two times in seven.
void OddAttribute(std::string& s, Random& random) {
    static const std::size_t kLengths[] = {1000, 30000, 70000};
    const std::vector<Span> spans = Elements(s);
    if (spans.empty()) return;
    const Span span = spans[random.Below(spans.size())];
    std::string attribute;
    switch (random.Below(7)) {
        case 0:
            attribute = " a=\"" + nvtest::Repeat("x", random.Pick(kLengths)) + "\"";
            break;
        case 4:  // a namespace name that is no URI, which the reader quotes
            attribute = std::string(random.OneIn(2) ? " xmlns:u=\"" : " xmlns=\"") +
                        nvtest::Repeat(random.OneIn(2) ? "a`" : "a b ", random.Pick(kLengths) / 4) + "\"";
            break;
        case 1:
            attribute = " " + nvtest::Repeat("a", random.Pick(kLengths)) + "=\"1\"";
            break;
        case 2:
            // Between 1 and 3000 distinct attributes: a0="0", a1="1", and so on.
            for (std::size_t i = 0, n = 1 + random.Below(3000); i < n; ++i)
                attribute += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
            break;
        case 3:
            // Each reference is 10 bytes, so dividing by 10 keeps the value near the chosen
            // length.
            attribute = " a=\"" + nvtest::Repeat("&#x10FFFF;", random.Pick(kLengths) / 10) + "\"";
            break;
        default: {
            static const char* const kOdd[] = {
                " a=\"1\" a=\"2\"",           " xsi:nil=\"true\"",       " xsi:nil=\"1\"",
                " xsi:nil=\"false\"",         " xsi:nil=\" true\"",       " xsi:nil=\"&#x31;\"",
                " soap:mustUnderstand=\"1\"", " soap:mustUnderstand=\"0\"", " soap:mustUnderstand=\"true\"",
                " soap:mustUnderstand=\"yes\"", " soap:mustUnderstand=\"0 \"", " a=1",
                " a=\"<\"",                   " a=\"&x;\"",              " a=\"&#9;\"",
                " a='1'",                     "a=\"1\"",                 " u:a=\"1\" v:a=\"2\" xmlns:u=\"urn:a\" xmlns:v=\"urn:a\"",
                " xmlns:p=\"\"",              " xmlns:xml=\"urn:x\"",    " xmlns:xmlns=\"urn:x\"",
                " xmlns:p=\"http://www.w3.org/2000/xmlns/\"", " a=\"1\"b=\"2\"", " a:=\"1\"",
                " :a=\"1\"",                  " a=\"\"\"",               " a"};
            attribute = random.Pick(kOdd);
            break;
        }
    }
    const std::size_t close = s[span.tagEnd - 2] == '/' ? span.tagEnd - 2 : span.tagEnd - 1;
    s.insert(close, attribute);
}

void ResultTextToken(std::string& s, Random& random) {
    static const char* const kTexts[] = {
        "true",  "false",  "1",    "0",          " true",        "true ",           "TRUE",
        "",      "yes",    "tr<!---->ue", "1<!---->0", "&#116;rue", "1&#48;",      "<![CDATA[true]]>",
        "1<![CDATA[0]]>", "tr<?pi?>ue", "false<!---->true", "\ttrue", "0x1", "01", "<!---->", "true<!---->",
        "<b/>true", "&#x31;<!---->", "<![CDATA[]]>", "1<!-- x -->1"};
    // Inserted raw, so entries with comments, CDATA, processing instructions or a child element
    // give the result mixed content; the empty entry leaves the element empty.
    SetResultText(s, random.Pick(kTexts));
}

void StrayMarkup(std::string& s, Random& random) {
    static const char* const kMarkup[] = {
        "<!-- c -->",
        "<!---->",
        "<!-- a -- b -->",
        "<?pi data?>",
        "<?xml version=\"1.0\"?>",
        "<![CDATA[x]]>",
        "]]>",
        "&amp;",
        "&",
        "<",
        ">",
        "</x>",
        "<x/>",
        "<x>",
        "</soap:Body>",
        "<soap:Body>",
        "<soap:Body/>",
        "<soap:Header/>",
        "<soap:Header><h:a xmlns:h=\"urn:h\" soap:mustUnderstand=\"1\"/></soap:Header>",
        "<soap:Header><h:a xmlns:h=\"urn:h\" soap:mustUnderstand=\"0\"><b/><c><d/></c></h:a><e/></soap:Header>",
        "<RorurerurevorizODResult>true</RorurerurevorizODResult>",
        "<RorurerurevorizODResult>false</RorurerurevorizODResult>",
        "<soap:Fault><faultcode>soap:Server</faultcode></soap:Fault>",
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>",
        "x",
        " ",
        "\r\n",
        "\r",
    };
    // A quarter of the time any byte offset, possibly inside a tag; otherwise a boundary.
    const std::size_t at = random.OneIn(4) ? random.Below(s.size() + 1) : Boundary(s, random);
    s.insert(at, random.Pick(kMarkup));
}

// Copies 1 to 64 bytes from a random start (fewer near the end, where substr stops) and inserts
// them at any offset, the end included.
void Splice(std::string& s, Random& random) {
    if (s.empty()) return;
    const std::size_t from = random.Below(s.size());
    const std::string chunk = s.substr(from, 1 + random.Below(64));
    s.insert(random.Below(s.size() + 1), chunk);
}

// The name is what MakeMutant appends to the recipe; apply edits the bytes in place.
struct NamedMutation {
    const char* name;
    void (*apply)(std::string&, Random&);
};

// MakeMutant picks evenly among these 17 entries, so adding or reordering one changes the
// mutations chosen for every (seed, index), and recipes from earlier reports stop reproducing.
const NamedMutation kMutations[] = {
    {"truncate", Truncate},          {"flip", FlipBits},           {"bytes", SetBytes},
    {"nest", DeepNesting},           {"huge", HugeText},           {"doctype", DocumentType},
    {"entity", EntityReference},     {"duplicate", DuplicateElement}, {"move", MoveElement},
    {"drop", DropTag},               {"namespace", WrongNamespace},   {"utf8", InvalidUtf8},
    {"bom", ByteOrderMark},          {"attribute", OddAttribute},     {"result", ResultTextToken},
    {"markup", StrayMarkup},         {"splice", Splice},
};

// The result text goes in unescaped; used with true for the service seed and with false for the
// UTF-16 seed.
std::string ServiceAnswer(const std::string& result) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kEnvelopeNs +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>"
           "<RorurerurevorizODResponse xmlns=\"http://services.norvane.com/activationwizard/\">"
           "<RorurerurevorizODResult>" + result + "</RorurerurevorizODResult></RorurerurevorizODResponse>"
           "</soap:Body></soap:Envelope>";
}

// The seeds differ in layout, prefixes, default namespaces, headers, comments and missing bodies;
// the bool beside each is the result its text holds, false where there is none.
std::vector<SeedAnswer> BuildSeedAnswers() {
    const std::string envelope = "<soap:Envelope xmlns:soap=\"" + kEnvelopeNs + "\">";
    std::vector<SeedAnswer> seeds = {
        {"service", ServiceAnswer("true"), true},
        {"pretty",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<soap:Envelope xmlns:soap=\"" + kEnvelopeNs +
             "\"\r\n    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n  <soap:Body>\r\n"
             "    <RorurerurevorizODResponse xmlns=\"http://services.norvane.com/activationwizard/\">\r\n"
             "      <RorurerurevorizODResult>false</RorurerurevorizODResult>\r\n"
             "    </RorurerurevorizODResponse>\r\n  </soap:Body>\r\n</soap:Envelope>\r\n",
         false},
        {"header",
         envelope + "<soap:Header><h:Session xmlns:h=\"urn:h\" soap:mustUnderstand=\"0\">abc<h:x/></h:Session>"
                    "<Trace xmlns=\"urn:t\"/></soap:Header><soap:Body><r:RorurerurevorizODResponse "
                    "xmlns:r=\"http://services.norvane.com/activationwizard/\"><r:RorurerurevorizODResult>1"
                    "</r:RorurerurevorizODResult></r:RorurerurevorizODResponse></soap:Body></soap:Envelope>",
         true},
        {"default namespace",
         "<Envelope xmlns=\"" + kEnvelopeNs + "\"><Body><RorurerurevorizODResponse "
         "xmlns=\"http://services.norvane.com/activationwizard/\"><RorurerurevorizODResult "
         "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"false\">0</RorurerurevorizODResult>"
         "</RorurerurevorizODResponse></Body></Envelope>",
         false},
        {"comments",
         "<?xml version='1.0'?><!-- answer --><?trace id=\"7\"?>\n<s:Envelope xmlns:s='" + kEnvelopeNs +
             "'><!-- body --><s:Body><A><!-- wrapper --><RorurerurevorizODResult>true</RorurerurevorizODResult>"
             "<!-- end --></A></s:Body></s:Envelope><!-- after -->",
         true},
        {"empty body", envelope + "<soap:Body/></soap:Envelope>", false},
        {"no body", envelope + "<soap:Header></soap:Header></soap:Envelope>", false},
    };
    std::string utf16 = ServiceAnswer("false");
    ReplaceAll(utf16, "utf-8", "utf-16");
    // The declared encoding is rewritten first and the whole document then converted, so this seed
    // declares UTF-16 and starts with a little-endian mark.
    seeds.push_back({"utf-16", "\xFF\xFE" + ToUtf16(utf16, false), false});
    return seeds;
}

}  // namespace

const std::vector<SeedAnswer>& SeedAnswers() {
    // Built on first use and kept for the process; a function-local static is initialised once
    // even with several threads, so the returned reference stays valid.
    static const std::vector<SeedAnswer> seeds = BuildSeedAnswers();
    return seeds;
}

Mutant MakeMutant(std::uint64_t seed, std::uint64_t index) {
    // The index is multiplied by an odd constant before the xor, so consecutive indexes do not
    // give consecutive states; the result depends on seed and index alone.
    Random random(seed ^ (index * 0xD1B54A32D192ED03ull));
    const std::vector<SeedAnswer>& seeds = SeedAnswers();
    // Draw order: the base answer, the count, then for each mutation its pick and its own draws.
    const SeedAnswer& base = seeds[random.Below(seeds.size())];
    Mutant mutant{base.bytes, base.name};
    const std::size_t roll = random.Below(20);
    // Rolls 0-9 give one mutation, 10-16 two and 17-19 three: chances of 50%, 35% and 15%.
    const std::size_t count = roll < 10 ? 1 : roll < 17 ? 2 : 3;
    for (std::size_t i = 0; i < count; ++i) {
        const NamedMutation& mutation = random.Pick(kMutations);
        mutation.apply(mutant.bytes, random);
        // The recipe starts with the seed's name and gains "|" and a mutation name per step, e.g.
        // service|flip|drop.
        mutant.recipe += "|";
        mutant.recipe += mutation.name;
    }
    return mutant;
}

// The limit is checked before each byte, so output can pass it by one escape (up to four
// characters) plus the suffix giving the full length.
std::string Printable(const std::string& bytes, std::size_t limit) {
    std::string out;
    for (const char c : bytes) {
        if (out.size() >= limit) {
            out += "...(" + std::to_string(bytes.size()) + " bytes)";
            break;
        }
        // Backslash is escaped too, so every \x in the output starts an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += c;
        } else {
            // Eight bytes hold the four characters of \xNN and the terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        }
    }
    return out;
}

}  // namespace nvfuzz
