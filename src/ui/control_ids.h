// Control identifiers of the main dialog. The core names the control a
// validation message belongs to; the dialog maps these to its widgets.
#pragma once

namespace orvek::control {

inline constexpr int kClose = 1;
inline constexpr int kPayloadEdit = 1000;
inline constexpr int kMd5Edit = 1001;
inline constexpr int kMessageLog = 1002;
inline constexpr int kHostEdit = 1006;
inline constexpr int kPortEdit = 1007;
inline constexpr int kApiNameValue = 1008;
inline constexpr int kApiStandard = 1009;
inline constexpr int kApiRaw = 1010;
inline constexpr int kUrlEdit = 1011;
inline constexpr int kKeyEdit = 1012;
inline constexpr int kCharsetGbk = 1013;
inline constexpr int kCharsetUtf8 = 1014;
inline constexpr int kTreatData = 1015;
inline constexpr int kSendData = 1016;
inline constexpr int kExample = 1017;
inline constexpr int kReturnCodes = 1018;
inline constexpr int kCidEdit = 1019;
inline constexpr int kSave = 1020;
inline constexpr int kPidEdit = 1021;
inline constexpr int kOpList = 1022;
inline constexpr int kActionGeneral = 1023;
inline constexpr int kActionScan = 1024;
inline constexpr int kActionBag = 1025;

// Beyond the template: the tester's additions around the form.
inline constexpr int kStop = 1100;
inline constexpr int kStatusLine = 1101;
inline constexpr int kOpenPayload = 1102;
inline constexpr int kSavePayload = 1103;
inline constexpr int kHistoryList = 1104;
inline constexpr int kSaveExchange = 1105;
inline constexpr int kCopyCurl = 1106;
inline constexpr int kRunSet = 1107;
inline constexpr int kHistorySearch = 1108;
inline constexpr int kHistoryFilter = 1109;

}  // namespace orvek::control
