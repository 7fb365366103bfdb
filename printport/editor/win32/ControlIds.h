#pragma once
// Window classes and control ids of the Win32 editor window, for the window
// itself and for programs that drive it (tests, printport_editor's pictures).
// Every control id is unique in the whole window, so a control is found among
// the descendants of the main window by its id alone.
namespace printport::editor::win32 {

inline constexpr wchar_t kMainWindowClass[] = L"OrvaneEditorWindow";
inline constexpr wchar_t kAddHeadWindowClass[] = L"OrvaneEditorAddHead";
inline constexpr wchar_t kPageWindowClass[] = L"OrvaneEditorPage";

enum ControlId : int {
    // Main window (103).
    kIdPageTree = 1001,
    kIdOpenAddHead = 1002,
    kIdRemoveHead = 1003,
    kIdBusyText = 1004,      // board work: what runs (board k of n)
    kIdBusyProgress = 1005,  // and its progress

    // The pages: child windows of the main window with these ids.
    kIdSystemPage = 1100,
    kIdHeadPage = 1200,
    kIdWaveformPage = 1300,
    kIdStatusPage = 1400,
    kIdErrorPage = 1500,

    // System page (101).
    kIdDpi = 1101,
    kIdInternalEncoderFrequency = 1102,
    kIdEncoderInput = 1103,
    kIdEyeTrigger = 1104,
    kIdPrintType = 1105,
    kIdTriggerInterval = 1106,
    kIdPrintInterval = 1107,
    kIdApplySystem = 1108,
    kIdSpitFrequency = 1109,
    kIdSpitSeconds = 1110,
    kIdSpitAll = 1111,
    kIdStopSpit = 1112,
    kIdShiftDistance = 1113,
    kIdShiftAll = 1114,

    // Head page (102).
    kIdLocalAddress = 1201,
    kIdLocalPort = 1202,
    kIdRemoteAddress = 1203,
    kIdRemotePort = 1204,
    kIdHeaterTemperature = 1205,
    kIdDecelerateJobNum = 1206,
    kIdXmmTotalTarget = 1207,
    kIdHeadColorPane = 1208,
    kIdYPixelTotalTarget = 1209,
    kIdYStep = 1210,
    kIdYDisableCountL = 1211,
    kIdYDisableCountR = 1212,
    kIdOutputMode = 1213,
    kIdIsEnable = 1214,
    kIdHeaterEnable = 1215,
    kIdPageStartSignal = 1216,
    kIdXInvertDirection = 1217,
    kIdXMirrorSwathe = 1218,
    kIdBanks = 1219,  // list view: 通道 (check box: enabled), 偏移距离, 电压, 波形名称, 颜色
    kIdApplyHead = 1220,
    kIdSetEyeDistance = 1221,
    kIdCellEdit = 1222,   // in-place editor of a bank cell (double click or Enter on a row)
    kIdCellCombo = 1223,  // in-place waveform or colour plane choice of a bank row
    kIdHeadNotice = 1224,  // a head added since the start: shown instead of the fields

    // Waveform page (111).
    kIdWaveforms = 1301,
    kIdColorPlanes = 1302,
    kIdAssignWaveName = 1303,
    kIdAddWaveform = 1304,
    kIdDeleteWaveforms = 1305,
    kIdAssignWaveform = 1306,

    // System status (112) and error list (128) pages.
    kIdStatusTable = 1401,
    kIdErrorTable = 1501,

    // Add-head dialog (129).
    kIdNewHeadName = 1601,
    kIdNewLocalAddress = 1602,
    kIdNewLocalPort = 1603,
    kIdNewRemoteAddress = 1604,
    kIdNewRemotePort = 1605,
    kIdTestProgress = 1606,
    kIdTestStatus = 1607,
    kIdConnectionTest = 1608,
    kIdAddHead = 1609,
};

}  // namespace printport::editor::win32
