#include "recovery/key_resolution.h"

#include "bitlocker/disk_library.h"
#include "partition/gpt_guid.h"
#include "recovery/volume_info_reading.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/key_source_listing.h"

#include <algorithm>

namespace kb::recovery {

namespace {

using namespace kb::bitlocker;

// One key to try, and what it means to the user when it opens the volume.
struct Candidate {
    CredentialKind kind = CredentialKind::RecoveryPassword;
    std::string secret;   // the password in the form the library takes
    std::string keyPath;  // the startup-key file
    std::string keyFile;  // the file it came from
    std::vector<keys::GroupCorrection> corrections;
};

class CandidateList
{
public:
    void AddRecoveryPassword(const keys::RecoveryPasswordText& password, std::string keyFile,
                             std::vector<keys::GroupCorrection> corrections = {})
    {
        const std::string joined = password.Joined();
        for (const Candidate& known : m_candidates)
            if (known.kind == CredentialKind::RecoveryPassword && known.secret == joined)
                return;
        m_keys.push_back({KeyKind::RecoveryPassword, joined});
        m_candidates.push_back({CredentialKind::RecoveryPassword, joined, {}, std::move(keyFile), std::move(corrections)});
    }

    void AddUserPassword(const std::string& password)
    {
        m_keys.push_back({KeyKind::UserPassword, password});
        m_candidates.push_back({CredentialKind::UserPassword, password, {}, {}, {}});
    }

    // False when the file cannot be read or is no startup-key file.
    bool AddStartupKeyFile(const std::string& path, const std::string& keyFile)
    {
        if (!IsStartupKeyFile(path))
            return false;
        m_keys.push_back({KeyKind::StartupKeyFile, path});
        m_candidates.push_back({CredentialKind::StartupKeyFile, {}, path, keyFile, {}});
        return true;
    }

    bool Empty() const { return m_candidates.empty(); }
    std::size_t Size() const { return m_candidates.size(); }
    const std::vector<KeyToTry>& Keys() const { return m_keys; }
    const Candidate& At(int index) const { return m_candidates[static_cast<std::size_t>(index)]; }

private:
    std::vector<Candidate> m_candidates;
    std::vector<KeyToTry> m_keys;
};

// Whether a key ID found with a key names a protector of that kind on the volume.
bool MatchesProtector(const std::string& identifier, ProtectorKind kind, const std::vector<KeyProtector>& protectors)
{
    for (const KeyProtector& protector : protectors)
        if (protector.kind == kind && keys::IdentifierMatches(identifier, gpt::GuidText(protector.id)))
            return true;
    return false;
}

OpenedBy OpenedByKind(CredentialKind kind)
{
    switch (kind) {
    case CredentialKind::RecoveryPassword: return OpenedBy::RecoveryPassword;
    case CredentialKind::UserPassword: return OpenedBy::Password;
    case CredentialKind::StartupKeyFile: return OpenedBy::StartupKey;
    case CredentialKind::ClearKey: return OpenedBy::ClearKey;
    case CredentialKind::RecoveryKeyFile: case CredentialKind::KeyFolder: break;
    }
    return OpenedBy::None;
}

void UseCandidate(const Candidate& candidate, KeyResolution* resolution)
{
    resolution->request.credential = candidate.kind;
    resolution->request.secret = candidate.secret;
    resolution->request.keyPath = candidate.keyPath;
    resolution->keyFile = candidate.keyFile;
    resolution->corrections = candidate.corrections;
    resolution->openedBy = OpenedByKind(candidate.kind);
}

void UseClearKey(KeyResolution* resolution)
{
    resolution->request.credential = CredentialKind::ClearKey;
    resolution->request.secret.clear();
    resolution->request.keyPath.clear();
    resolution->openedBy = OpenedBy::ClearKey;
    resolution->clearKeyInstead = true;
}

// Tries the candidates and uses the first that opens the volume, else its clear key when that is
// asked for and opens it. When neither does (or the volume cannot be read), a key given by the user
// goes to the library as given (passThrough), whose own outcome then says what is wrong; keys read
// from files have no such outcome, and noneOpens is the result.
int TryCandidates(const CandidateList& candidates, bool tryClearKey, bool passThrough, int noneOpens,
                  RunProgress& progress, std::atomic<std::size_t>* tried, KeyResolution* resolution)
{
    const DecryptRequest& request = resolution->request;
    const KeyTrialOutcome probe = TryKeys(request.source, request.offset, request.metadataPosition, candidates.Keys(),
                                          tryClearKey, progress, tried);
    if (progress.stopRequested)
        return kOutcomeStopped;
    if (probe.opened >= 0) {
        UseCandidate(candidates.At(probe.opened), resolution);
        return kResultDone;
    }
    if (probe.clearKeyOpens) {
        UseClearKey(resolution);
        return kResultDone;
    }
    if (passThrough)
        return kResultDone;
    return probe.open != kResultDone ? probe.open : noneOpens;
}

// A typed recovery password goes to the library as typed unless a repair opens the volume, or only
// the clear key does; what fails is said by the library (malformed, groups failing, wrong), with
// the details kept here for the words.
int ResolveRecoveryPassword(RunProgress& progress, std::atomic<std::size_t>* tried, bool hasClearKey,
                            KeyResolution* resolution)
{
    resolution->openedBy = OpenedBy::RecoveryPassword;
    const keys::RecoveryPasswordText typed = keys::ReadRecoveryPassword(resolution->request.secret);
    if (typed.problem != keys::RecoveryTextProblem::None) {
        resolution->passwordProblem = typed.problem;
        resolution->problemDetail = typed.detail;
        return kResultDone;
    }
    resolution->failingGroups = typed.failingGroups;
    CandidateList candidates;
    if (typed.IsValid()) {
        // Without a clear key the library's own outcome says whether the password opened it.
        if (!hasClearKey)
            return kResultDone;
        candidates.AddRecoveryPassword(typed, {});
        return TryCandidates(candidates, true, true, kResultDone, progress, tried, resolution);
    }
    if (hasClearKey) {
        // No repair is needed to open it: the clear key does.
        return TryCandidates(candidates, true, true, kResultDone, progress, tried, resolution);
    }
    for (const keys::RepairCandidate& repair : keys::RepairCandidates(typed))
        candidates.AddRecoveryPassword(keys::ReadRecoveryPassword(repair.password), {}, repair.corrections);
    resolution->repairCandidates = candidates.Size();
    if (candidates.Empty())
        return kResultDone;
    return TryCandidates(candidates, false, true, kResultDone, progress, tried, resolution);
}

}  // namespace

const char* OpenedByName(OpenedBy kind)
{
    switch (kind) {
    case OpenedBy::RecoveryPassword: return "recovery-password";
    case OpenedBy::Password: return "password";
    case OpenedBy::StartupKey: return "startup-key";
    case OpenedBy::ClearKey: return "clear-key";
    case OpenedBy::None: break;
    }
    return nullptr;
}

KeyResolution ResolveKey(const DecryptRequest& request, RunProgress& progress, std::atomic<std::size_t>* tried)
{
    KeyResolution resolution;
    resolution.request = request;
    if (request.credential == CredentialKind::ClearKey) {
        resolution.openedBy = OpenedBy::ClearKey;
        return resolution;
    }
    const VolumeInfoAt volume = ReadVolumeInfoAt(request.source, request.offset, request.metadataPosition);
    const std::vector<KeyProtector> protectors = volume.info ? volume.info->protectors : std::vector<KeyProtector>{};
    const bool hasClearKey = HasProtector(protectors, ProtectorKind::ClearKey);
    CandidateList candidates;
    switch (request.credential) {
    case CredentialKind::RecoveryPassword:
        resolution.result = ResolveRecoveryPassword(progress, tried, hasClearKey, &resolution);
        return resolution;
    case CredentialKind::UserPassword:
        candidates.AddUserPassword(request.secret);
        break;
    case CredentialKind::StartupKeyFile:
        // A file that is no startup key goes to the library, which says so.
        if (!candidates.AddStartupKeyFile(request.keyPath, request.keyPath)) {
            resolution.openedBy = OpenedBy::StartupKey;
            return resolution;
        }
        break;
    case CredentialKind::RecoveryKeyFile: case CredentialKind::KeyFolder: {
        const KeySourceListing listing = ListKeySource(request.credential, request.keyPath);
        resolution.keysFound = listing.keyCount;
        // Keys whose key ID names a protector of the volume first, then all the others.
        for (const bool matchingPass : {true, false}) {
            for (const FoundKeyFile& file : listing.files) {
                if (file.startupKey && MatchesProtector(file.startupKeyId, ProtectorKind::StartupKey, protectors) == matchingPass)
                    candidates.AddStartupKeyFile(file.path, file.path);
                for (const keys::FoundRecoveryKey& key : file.recoveryKeys)
                    if (!matchingPass || MatchesProtector(key.identifier, ProtectorKind::RecoveryPassword, protectors))
                        candidates.AddRecoveryPassword(keys::ReadRecoveryPassword(key.password), file.path);
            }
        }
        break;
    }
    case CredentialKind::ClearKey:
        break;
    }
    const bool fromFiles =
        request.credential == CredentialKind::RecoveryKeyFile || request.credential == CredentialKind::KeyFolder;
    if (candidates.Empty()) {
        resolution.result = kResultNoKeyFound;
        return resolution;
    }
    // A single key without a clear key beside it: the library's outcome says it all.
    if (!fromFiles && !hasClearKey) {
        UseCandidate(candidates.At(0), &resolution);
        return resolution;
    }
    resolution.result = TryCandidates(candidates, hasClearKey, !fromFiles, kResultNoKeyOpens, progress, tried, &resolution);
    if (!fromFiles && resolution.openedBy == OpenedBy::None)
        resolution.openedBy = OpenedByKind(request.credential);
    return resolution;
}

}  // namespace kb::recovery
