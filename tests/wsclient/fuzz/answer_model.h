#pragma once
// An independent judge of answers to RorurerurevorizOD: from the bytes alone,
// whether the library may take them as the service's successful answer, and
// with which result. It reads XML on its own (well-formedness and namespaces
// as the XML 1.0 and Namespaces 1.0 recommendations state them) and states
// the envelope rules of the answer on its own, so that the fuzzer never
// checks the library's parser against itself. Pure.
#include <string>

namespace nvfuzz {

struct AnswerVerdict {
    bool acceptable = false;  // false: the library must fail the call
    bool result = false;      // the service's answer, when acceptable
    std::string reason;       // why not, when not acceptable
};

// Acceptable means: one well-formed, namespace-well-formed XML document in
// UTF-8 (optional byte-order mark) or UTF-16 (with its byte-order mark),
// without a document type declaration, that the envelope rules take (an
// envelope in the SOAP 1.1 namespace; an optional header whose entries do
// not demand to be understood; a body whose first child wraps exactly one
// RorurerurevorizODResult whose text, all of it (comments do not count), is
// "true", "1", "false" or "0"; or no body, or a body without a child, which leave the result
// false). Limits of size and depth are not part of it: the library may
// refuse more than this, never less.
[[nodiscard]] AnswerVerdict JudgeAnswer(const std::string& bytes);

}  // namespace nvfuzz
