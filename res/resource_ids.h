// Identifiers of the program's resources.
#pragma once

constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDD_CAPTURE_DIALOG = 102;
// The number g_icon128 carries, so LoadIcon with it is how a dialog asks for the program's icon.
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDD_OUTSIDE_VIDEO = 132;
constexpr unsigned IDD_IMAGE_SETTINGS = 135;
constexpr unsigned IDD_AUDIO_SETTINGS = 138;
constexpr unsigned IDD_VIDEO_SETTINGS = 139;
constexpr unsigned IDB_HIDDEN_PICTURE = 140;

// Controls of the main window
constexpr int IDC_SIZE_DEFAULT = 1000;
// The main window's test expects 320x240 from this choice and 640x480 from IDC_SIZE_1_3MP, so do
// not derive a picture size from the names.
constexpr int IDC_SIZE_480KP = 1001;
constexpr int IDC_SIZE_1_3MP = 1002;
constexpr int IDC_SIZE_2_0MP = 1003;
constexpr int IDC_SIZE_3_5MP = 1004;
constexpr int IDC_SIZE_5_0MP = 1005;
constexpr int IDC_POSITION_DEFAULT = 1006;
constexpr int IDC_POSITION_OUTSIDE = 1007;
constexpr int IDC_SHOW_TIME = 1008;
constexpr int IDC_SNAP_SHOT = 1009;
constexpr int IDC_PROPERTY = 1011;
constexpr int IDC_TIMER_SHOT = 1012;
constexpr int IDC_ABOUT = 1013;
constexpr int IDC_VIDEO_PANEL = 1014;
constexpr int IDC_TIME = 1017;
// 1027 is also IDC_SETTINGS_OK and IDC_AVI_BROWSE. A control number has to be unique only within
// its own dialog, so look it up on the right window.
constexpr int IDC_RECORD_SETTINGS = 1027;
constexpr int IDC_IMAGE_SETTINGS = 1036;
constexpr int IDC_VIDEO_COMPRESSOR = 1038;
constexpr int IDC_RECORD = 1039;
constexpr int IDC_OUTPUT_PATH = 1040;
constexpr int IDC_AUDIO_DEVICE = 1042;
constexpr int IDC_AUDIO_COMPRESSOR = 1043;
constexpr int IDC_AUDIO_SETTINGS = 1044;
constexpr int IDC_AUDIO = 1045;
constexpr int IDC_EXIT = 1046;

// Controls of the settings dialogs and the About box
constexpr int IDC_SETTINGS_OK = 1027;
// The image settings exchange this and IDC_SPECIFIED_PATH as one radio group starting here: this
// button is index 0, the next one 1.
constexpr int IDC_SAME_PATH = 1020;
constexpr int IDC_SPECIFIED_PATH = 1021;
constexpr int IDC_IMAGE_PATH = 1022;
constexpr int IDC_IMAGE_BROWSE = 1037;
constexpr int IDC_MASTER_VIDEO = 1047;
constexpr int IDC_MASTER_AUDIO = 1048;
constexpr int IDC_MASTER_NONE = 1049;
constexpr int IDC_ABOUT_LINE = 1050;
constexpr int IDC_COUNTER = 1051;
constexpr int IDC_AVI_PATH = 1040;
constexpr int IDC_AVI_BROWSE = 1027;
