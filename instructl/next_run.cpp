/*
 * Builds a StatusReport of what the program's next run would do by calling the program's own
 * readers and decision functions rather than repeating their logic. ReadNextRun fills the report
 * in a fixed order: the last run record, the instrumentation values, the log mechanism and where
 * it writes, the service endpoint, any assumed connectivity, the two libraries' locations and
 * verdicts, then one PlannedGuid per event GUID. The program folder sits in a function-local
 * static that LocateNvUtil and ReadNextRun set before anything reads it, because the trust system
 * and the utility binding take plain function pointers that cannot carry it. ProgramTrustPolicy
 * points the trust system at the program's image for the span of one call and restores the saved
 * system when it goes out of scope.
 */
#include "instructl/next_run.h"

#include "connectivity/internet_presence.h"
#include "driver/guid_ledger.h"
#include "driver/instrument_helper.h"
#include "driver/nv_lm_instrumentation.h"
#include "instructl/command_line.h"
#include "logging/etw_app_properties.h"
#include "logging/file_log_core.h"
#include "logging/file_log_layout.h"
#include "logging/ini_reader.h"
#include "logging/log_builder.h"
#include "platform/directory.h"
#include "platform/module_trust.h"
#include "platform/nvutil_binding.h"
#include "wsclient/service_endpoint.h"

#include <objbase.h>

namespace instructl {

namespace {

constexpr wchar_t kProgramImage[] = L"NvLMInstru.exe";
constexpr wchar_t kProgramLogName[] = L"NvLMInstru";

// The folder of the program for the two system seams below, which take plain
// function pointers.
std::wstring& ProgramFolderSetting() {
    // Static so that the plain function pointers ProgramImagePath and ProgramFolder can reach it;
    // it is process-wide, so whichever caller set it last decides what they see.
    static std::wstring folder;
    return folder;
}
// Joined without a separator, so the folder must end with a backslash: "C:\App\" gives
// "C:\App\NvLMInstru.exe".
std::wstring ProgramImagePath() { return ProgramFolderSetting() + kProgramImage; }
// Never fails: a folder that was never set is handed back empty with ERROR_SUCCESS.
DWORD ProgramFolder(std::wstring& folder) {
    folder = ProgramFolderSetting();
    return ERROR_SUCCESS;
}

// The trust check as the program asks it: its policy follows the program's
// signature, not the tool's.
class ProgramTrustPolicy {
public:
    // The whole trust system is copied before the image path is changed, so the destructor
    // restores every field and not only the one changed here.
    ProgramTrustPolicy() : saved_(Plinth::GetModuleTrustSystem()) {
        Plinth::GetModuleTrustSystem().programImagePath = &ProgramImagePath;
    }
    ~ProgramTrustPolicy() { Plinth::GetModuleTrustSystem() = saved_; }
    // Not copyable: each copy's destructor would restore the saved system again, over whatever was
    // set after it.
    ProgramTrustPolicy(const ProgramTrustPolicy&) = delete;
    ProgramTrustPolicy& operator=(const ProgramTrustPolicy&) = delete;

private:
    Plinth::ModuleTrustSystem saved_;
};

// The file the program's file log writes next: the one LastLogIdx names.
std::wstring ProgramLogFile() {
    std::wstring root;
    // Without a log root the report shows no file rather than failing.
    if (ETWLogging::GetLogRoot(root) != ERROR_SUCCESS) return std::wstring();
    const std::wstring folder = root + kProgramLogFolder;
    // When ReadProgramLastLogIdx yields nothing, index 0 is used.
    const DWORD index = ETWLogging::ReadProgramLastLogIdx(folder + L"\\" + ETWLogging::kLogIniName).value_or(0);
    return ETWLogging::detail::LogFilePath(folder, kProgramLogName, nullptr, index);
}

PlannedEvent PlanServiceEvent(const std::wstring& name, const std::wstring& eventKey) {
    PlannedEvent event;
    event.name = name;
    event.route = EventRoute::kWebService;
    RegistryValueMap values;
    DWORD leftOut = 0;
    // The read's result code, the values and leftOut all go into DecideServiceEvent, the same
    // decision the program makes.
    const DWORD read = CNvRegistryEnum::ReadRegistryEnum(eventKey, values, leftOut);
    switch (DecideServiceEvent(read, values, leftOut)) {
        case ServiceDecision::kSend:
            event.action = PlannedAction::kSend;
            event.parameters = CNvRegistryEnum::FormatValueList(values);
            break;
        case ServiceDecision::kSkipNoValues:
            event.action = PlannedAction::kSkip;
            event.reason = PlanReason::kNoNamedValues;
            break;
        case ServiceDecision::kKeepUnreadable:
            // Only this case keeps the read's code, so the report can show why the values could
            // not be read; the unsendable case leaves the code unset.
            event.reason = PlanReason::kValuesUnreadable;
            event.code = read;
            break;
        case ServiceDecision::kKeepUnsendable: event.reason = PlanReason::kValuesUnsendable; break;
    }
    return event;
}

PlannedEvent PlanLaunchEvent(CNvLMInstrumentation& run, const std::wstring& name, const std::wstring& eventKey,
                             const std::optional<int32_t>& assumed) {
    PlannedEvent event;
    event.name = name;
    event.route = EventRoute::kLaunch;
    // The codes read here feed both the decision and PlanLaunches below.
    run.ReadLaunchCodes(name, eventKey, event.codes);
    // Without the override the run's check probes the network, which a
    // look at the machine must not do: the launch is then conditional.
    const auto presence = [&assumed] { return assumed.value_or(connectivity::kConnected); };
    switch (DecideLaunchEvent(event.codes, presence)) {
        case LaunchDecision::kLaunch: {
            // With an assumed value the decision used the real override, so the launch is certain;
            // without one it used kConnected, so the launch happens only if the machine turns out
            // to be online.
            event.action = assumed ? PlannedAction::kLaunch : PlannedAction::kLaunchIfOnline;
            for (CNvLMInstrumentation::PlannedLaunch& launch : run.PlanLaunches(eventKey, event.codes)) {
                // A launch that is not due was started earlier, so its code is listed as such; its
                // query string is recorded either way.
                if (!launch.due) event.startedEarlier.push_back(launch.code);
                event.queryStrings.push_back(std::move(launch.queryString));
            }
            break;
        }
        case LaunchDecision::kKeepNoCode: event.reason = PlanReason::kNoCode; break;
        case LaunchDecision::kKeepOffline: event.reason = PlanReason::kOffline; break;
    }
    return event;
}

PlannedGuid PlanGuid(CNvLMInstrumentation& run, const std::wstring& name, int version,
                     const std::optional<int32_t>& assumed) {
    PlannedGuid guid;
    guid.name = name;
    const std::wstring guidKey = CNvLMInstrumentation::kEventCodesKey + name;
    std::vector<std::wstring> events;
    guid.listing = CNvRegistryEnum::ReadSubKeys(guidKey, events);
    CGuidLedger ledger;
    // The ledger learns that the listing was incomplete before any event is recorded; the events
    // that were read are still planned.
    if (guid.listing != ERROR_SUCCESS) ledger.ListingIncomplete();
    for (const std::wstring& eventName : events) {
        const std::wstring eventKey = guidKey + L"\\" + eventName;
        // The route depends on the event name and the instrumentation version, passed in through a
        // lambda; launch-routed events are planned by PlanLaunchEvent, all others by
        // PlanServiceEvent.
        PlannedEvent event = ChooseRoute(eventName, [version] { return version; }) == EventRoute::kLaunch
                                 ? PlanLaunchEvent(run, eventName, eventKey, assumed)
                                 : PlanServiceEvent(eventName, eventKey);
        switch (event.action) {
            case PlannedAction::kSend:
            case PlannedAction::kLaunch:
            // Sends and launches, conditional ones included, all count as reported.
            case PlannedAction::kLaunchIfOnline: ledger.Reported(eventName, true); break;
            case PlannedAction::kSkip: ledger.Skipped(eventName); break;
            case PlannedAction::kKeep: ledger.Kept(eventName); break;
        }
        guid.events.push_back(std::move(event));
    }
    // Taken only after every listed event has gone through the ledger.
    guid.deleted = ledger.AllReported();
    return guid;
}

}  // namespace

// The program's ETW group is the default one.
std::wstring ReadEtwProvider() {
    ETWLogging::internal::ETWAppProperties properties;
    // An incomplete ETW configuration gives an empty string.
    if (!properties.Initialize(nullptr)) return std::wstring();
    // A GUID in braces takes 38 characters plus the terminator; StringFromGUID2 returns 0 when the
    // buffer is too small.
    wchar_t text[40] = {};
    if (::StringFromGUID2(properties.providerGuid, text, 40) == 0) return std::wstring();
    return text;
}

CheckedModule LocateNvUtil(const std::wstring& programFolder) {
    // Set before the policy is built, so that ProgramImagePath already returns the program's path
    // when the trust check asks for it.
    ProgramFolderSetting() = programFolder;
    const ProgramTrustPolicy policy;
    // Only the program-folder seam is replaced; every other seam keeps its default.
    CNvUtilBinding::System system = CNvUtilBinding::DefaultSystem();
    system.programFolder = &ProgramFolder;
    CNvUtilBinding nvUtil(system);
    const CNvUtilBinding::Location found = nvUtil.Locate();
    return {found.path, found.verdict};
}

StatusReport ReadNextRun(const std::wstring& programFolder) {
    // Same order as in LocateNvUtil: the folder first, then the policy that reads it.
    ProgramFolderSetting() = programFolder;
    const ProgramTrustPolicy policy;
    StatusReport report;
    report.lastRunRead = ReadLastRun(report.lastRun, &report.lastRunPath);

    // Built in its WithoutUtilityLibrary form; the same object supplies the version, ids and
    // locale and is reused for every PlanGuid below.
    CNvLMInstrumentation run{CNvLMInstrumentation::WithoutUtilityLibrary{}};
    report.instruVersion = run.GetInstruVersion();
    report.affIdBuildId = run.AffIdBuildId();
    report.localeIdentifier = run.LocaleIdentifier();

    // The same choice the program makes at its start; exactly one of logFile and etwProvider is
    // filled.
    report.fileLog = ETWLogging::CDefaultLogBuilder::ChooseMechanism(0) == ETWLogging::LogMechanism::File;
    if (report.fileLog) report.logFile = ProgramLogFile();
    else
        report.etwProvider = ReadEtwProvider();

    const registration::EndpointChoice endpoint = registration::ReadEndpoint();
    report.serviceUrl = endpoint.url;
    // Any source other than BuiltIn or Override is labelled "unusable ServiceUrl".
    report.serviceSource = endpoint.source == registration::EndpointSource::BuiltIn    ? L"built-in"
                           : endpoint.source == registration::EndpointSource::Override ? L"ServiceUrl"
                                                                                        : L"unusable ServiceUrl";
    int32_t presence = connectivity::kConnectionUnknown;
    // Left unset when no override is read, which makes PlanLaunchEvent mark launches as
    // conditional.
    if (ReadAssumeConnected(presence)) report.assumeConnected = presence;

    // LocateNvUtil installs a nested policy while this one is live; its destructor restores the
    // trust system as this policy set it.
    report.nvUtil = LocateNvUtil(programFolder);
    // The run names it bare; the check resolves it to the System folder.
    report.nvInstru.verdict = NvValidateModule(instrumentation::CInstrumentHelper::kLibraryName);
    // The path is built apart from the verdict: the System folder joined to the bare library name.
    report.nvInstru.path = Plinth::GetSystemDirectoryString() + L"\\" + instrumentation::CInstrumentHelper::kLibraryName;

    for (const std::wstring& guid : run.EventGuids())
        report.guids.push_back(PlanGuid(run, guid, report.instruVersion, report.assumeConnected));
    return report;
}

}  // namespace instructl
