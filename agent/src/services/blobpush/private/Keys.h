/*
 * Holds the literal names on which reading and writing code must agree: configuration elements,
 * security classes, stream entries and block list XML. The values are matched as text, so changing
 * one changes what is read or written, while the C++ identifier may differ, as blockName does for
 * "Name". As const pointers at namespace scope they have internal linkage, so many sources can
 * include them.
 */
#pragma once

#include <arvolt/service/ConfigurationKeys.h>

// Every key, class name and entry name of the bundle, shared by all its sources.
namespace file_transfer {
namespace keys {

using namespace arvolt::configkeys;

// Security classes are compared with their letter case: "basicauth" does not count as BasicAuth.
char const* const basicAuth = "BasicAuth";
char const* const clientSideCertificate = "ClientSideCertificate";
char const* const noAuth = "NoAuth";
char const* const sharedAccessSignature = "SharedAccessSignature";

char const* const announcementOptions = "AnnouncementOptions";
char const* const storageOptions = "StorageOptions";
char const* const url = "Url";
char const* const fileChunkSize = "FileChunkSize";
char const* const retryInterval = "RetryInterval";
char const* const requestStream = "RequestStream";
char const* const requestStatusStream = "RequestStatusStream";
char const* const throttle = "Throttle";
char const* const validationType = "ValidationType";
char const* const progressReport = "ProgressReport";
char const* const username = "Username";
char const* const password = "Password";

char const* const requestType = "RequestType";
char const* const requestStatusType = "RequestStatusType";
// TransferStatus looks up the entries of a status sample by several of these names.
char const* const filePath = "FilePath";
char const* const fileAlternativeName = "FileAlternativeName";
char const* const projectId = "ProjectID";
char const* const message = "Message";
char const* const status = "Status";

char const* const uncommittedBlocks = "UncommittedBlocks";
char const* const blockName = "Name";
char const* const blockSize = "Size";
char const* const blockList = "BlockList";
char const* const latest = "Latest";

} // namespace keys
} // namespace file_transfer
