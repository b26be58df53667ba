/*
 * Reports the installed versions read for the path Plinth::GetModuleFileNameString gives for a
 * null module, and always returns success.
 */
#include "instructl/commands.h"

#include "instructl/installed_versions.h"
#include "platform/module_identity.h"

namespace instructl {

Outcome RunVersion(const Command&) {
    return Outcome::Success(FormatVersionsText(ReadInstalledVersions(Plinth::GetModuleFileNameString(nullptr))));
}

}  // namespace instructl
