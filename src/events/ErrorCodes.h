#pragma once

namespace Dravik {

// One kind of failure as the player reads it: module * 10000 + category * 100 + code.
struct ErrorCode {
    int module;
    int category;
    int code;
};

// The kind with the code that says how: libarchive's status, a write outcome.
constexpr ErrorCode withCode(ErrorCode kind, int code) {
    return {kind.module, kind.category, code};
}

namespace Errors {

// No failure recorded yet.
inline constexpr ErrorCode None{0, 0, 0};

// Archive extraction (module 1).
inline constexpr ErrorCode ArchiveMissing{1, 1, 0};
inline constexpr ErrorCode OutputFolderMissing{1, 2, 0};
inline constexpr ErrorCode OutputNotAFolder{1, 3, 0};
// An item failed; the code says how (libarchive's status or ArchiveOutputFolder::Result).
inline constexpr ErrorCode ArchiveItemFailed{1, 4, 0};

// HTTP/FTP client (module 2), category 1: the transfer itself.
inline constexpr ErrorCode HostNotResolved{2, 1, 1};
inline constexpr ErrorCode HttpErrorStatus{2, 1, 2};
inline constexpr ErrorCode ConnectionTimedOut{2, 1, 3};
inline constexpr ErrorCode EmptyAnswerAfterStatus{2, 1, 4};
inline constexpr ErrorCode LocalWriteFailed{2, 1, 5};
inline constexpr ErrorCode PartialFile{2, 1, 6};
inline constexpr ErrorCode ConnectionSetupFailed{2, 1, 7};
inline constexpr ErrorCode CaFileProblem{2, 1, 8};
inline constexpr ErrorCode RangeOrTlsFailed{2, 1, 9};
inline constexpr ErrorCode DiskSpaceLow{2, 1, 10};
inline constexpr ErrorCode DocumentTooLarge{2, 1, 11};
inline constexpr ErrorCode WrongFileOnServer{2, 1, 12};
inline constexpr ErrorCode NoTransferThread{2, 1, 13};
inline constexpr ErrorCode OverSignedSize{2, 1, 14};
// A file with a signed size not received by its deadline (its size at the floor rate, plus a grace).
inline constexpr ErrorCode TransferTooSlow{2, 1, 15};
inline constexpr ErrorCode UnknownTransferFailure{2, 1, 99};
// Category 2: what the server answered.
inline constexpr ErrorCode FileNotOnServer{2, 2, 1};
inline constexpr ErrorCode ProxyAuthRequired{2, 2, 2};
inline constexpr ErrorCode ServerUnavailable{2, 2, 3};
inline constexpr ErrorCode NoUsableAnswer{2, 2, 4};
// Category 5: the report form post.
inline constexpr ErrorCode ReportInitFailed{2, 5, 0};
inline constexpr ErrorCode ReportPostFailed{2, 5, 1};

// Core (module 3).
inline constexpr ErrorCode NoInternet{3, 1, 1};
inline constexpr ErrorCode RemoteConfigMissing{3, 1, 10};
// The configuration came but does not read as one.
inline constexpr ErrorCode RemoteConfigUnreadable{3, 1, 11};
inline constexpr ErrorCode InvalidGameFolder{3, 2, 0};
inline constexpr ErrorCode CannotConnect{3, 3, 1};
inline constexpr ErrorCode ExtractionFailed{3, 5, 0};
inline constexpr ErrorCode AccessDenied{3, 6, 0};
inline constexpr ErrorCode GamesFileMissing{3, 6, 1};
inline constexpr ErrorCode LauncherNotVerified{3, 7, 0};
inline constexpr ErrorCode VersionNotAdvanced{3, 8, 0};
// Category 9: a configuration a launcher that verifies updates refuses, each with its log line
// "Configuration refusee : <address> : <reason>".
// No signature, one that does not match, or one by a key the key list does not give the right to sign.
inline constexpr ErrorCode ConfigNotSigned{3, 9, 1};
inline constexpr ErrorCode ConfigExpired{3, 9, 2};
// Signed for another installed version than this one.
inline constexpr ErrorCode ConfigForAnotherVersion{3, 9, 3};
// Older than the newest publication this launcher has seen.
inline constexpr ErrorCode ConfigRolledBack{3, 9, 4};
// Offers a game or launcher version that is not newer, without a rollback the publisher signed.
inline constexpr ErrorCode ConfigDowngrade{3, 9, 5};
// The freshness document is missing, expired, not signed, or names a newer publication.
inline constexpr ErrorCode ConfigFrozen{3, 9, 6};
// The key list is missing, not signed by a trusted root, or older than the one this launcher has seen.
inline constexpr ErrorCode KeyListRefused{3, 9, 7};
// Signed, but without what a signed configuration must say (expiry, installed version, publication, an
// archive's size and hash).
inline constexpr ErrorCode ConfigIncomplete{3, 9, 8};

// Install manifest (module 5).
inline constexpr ErrorCode ManifestMissing{5, 1, 0};
inline constexpr ErrorCode ManifestUnreadable{5, 2, 0};
inline constexpr ErrorCode ManifestNoRoot{5, 4, 0};
inline constexpr ErrorCode EntryWithoutAction{5, 5, 0};
inline constexpr ErrorCode AddWithoutSource{5, 6, 0};
inline constexpr ErrorCode AddWithoutTarget{5, 7, 0};
inline constexpr ErrorCode PatchWithoutSource{5, 6, 1};
inline constexpr ErrorCode PatchWithoutTarget{5, 7, 1};
inline constexpr ErrorCode MoveWithoutSource{5, 6, 2};
inline constexpr ErrorCode MoveWithoutTarget{5, 7, 2};
inline constexpr ErrorCode RemoveWithoutName{5, 8, 0};
inline constexpr ErrorCode EntryWithoutCrc{5, 9, 0};
inline constexpr ErrorCode UnsafeEntryName{5, 10, 0};
inline constexpr ErrorCode SourceMissingInArchive{5, 11, 0};
inline constexpr ErrorCode SourceWrongCrcInArchive{5, 11, 1};
inline constexpr ErrorCode UnknownAction{5, 12, 0};

} // namespace Errors

} // namespace Dravik
