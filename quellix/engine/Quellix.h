/* The production core's flat interface: every function the host program calls, with C linkage
 * and its plain name. This header compiles as C and as C++.
 *
 * Records, strings, string lists, setups and jobs cross it as opaque pointers: C code passes them
 * on (or null) without looking inside. Texts are zero-terminated character pointers.
 *
 * Unless said otherwise a function returns 1 on success and 0 on failure, also when the engine
 * does not run (QuellixInit not called, or QuellixExit called) and when the named setup or the
 * job of that id is missing. Setup names are compared as the setup database compares them.
 *
 * Character-buffer outputs: the caller's buffer holds PM_TEXT_BUFFER_SIZE bytes; the text copied
 * into it is truncated to PM_TEXT_BUFFER_SIZE - 1 bytes and always ends with a zero. On failure
 * the buffer holds the empty text. */
#ifndef QUELLIX_FLAT_INTERFACE_H
#define QUELLIX_FLAT_INTERFACE_H

#define PM_TEXT_BUFFER_SIZE 256

#ifdef __cplusplus
class ACMSignature;
class ACutterRec;
class ADocuPrinterRec;
class AClientSocket;
class AConv;
class AJob;
class AJobCommonInfo;
class AJobCutInfo;
class AJobPrintInfo;
class APrinterRec;
class ASetup;
class ASetupCommonRec;
class AString;
class AStringArray;
class CBitmap;
class CWinApp;
class CWnd;
struct AOpaqueWindow;
struct DeviceIDRecord;
struct HDDEDATA__;
struct HGLOBAL__;
struct MSG;
extern "C" {
#else
typedef struct ACMSignature ACMSignature;
typedef struct ACutterRec ACutterRec;
typedef struct ADocuPrinterRec ADocuPrinterRec;
typedef struct AClientSocket AClientSocket;
typedef struct AConv AConv;
typedef struct AJob AJob;
typedef struct AJobCommonInfo AJobCommonInfo;
typedef struct AJobCutInfo AJobCutInfo;
typedef struct AJobPrintInfo AJobPrintInfo;
typedef struct APrinterRec APrinterRec;
typedef struct ASetup ASetup;
typedef struct ASetupCommonRec ASetupCommonRec;
typedef struct AString AString;
typedef struct AStringArray AStringArray;
typedef struct CBitmap CBitmap;
typedef struct CWinApp CWinApp;
typedef struct CWnd CWnd;
typedef struct AOpaqueWindow AOpaqueWindow;
typedef struct DeviceIDRecord DeviceIDRecord;
typedef struct HDDEDATA__ HDDEDATA__;
typedef struct HGLOBAL__ HGLOBAL__;
typedef struct MSG MSG;
#endif

/* Life cycle, on the host's thread. */
int QuellixInit(int serviceFlags, int fileTypeFlags, ACMSignature* signature, DeviceIDRecord* device,
                CWinApp* hostApp, int threadLimit);
int QuellixCheck(void);
int QuellixExit(void);
int PMDllMsg(MSG* message);
int PMCanQuit(void);

/* Cutter size polls and show-me operations. */
int PMPollSize(const char* setupName, unsigned jobId, double* width, double* height);
int PMNewPollSize(const char* setupName, unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                  HDDEDATA__*** result);
int PMStopPollSize(CWnd* key);
int PMGetPollSize(const char* setupName, unsigned jobId, double* width, double* height);
int PMShowMe(const char* setupName, double x, double y, double width, double length);
int PMShowMeByJob(unsigned jobId);
int PMInteractive(const char* setupName, double x, double y, int end);

/* Setups. */
int PMAddSetup(const char* setupName, const char* manufacturer, const char* model, const char* portName,
               const char* jobFolder, const char* shareName);
/* 1 also when the setup is missing or cannot be deleted now. */
int PMDeleteSetup(const char* setupName);
int PMCheckSetupItems(const char* setupName, const char* jobFolder, const char* shareName);
int PMChangeSetupStatus(const char* setupName, ASetupCommonRec* common, APrinterRec* printer,
                        ACutterRec* cutter);
ASetup* PMGetSetupByID(unsigned setupId);
ASetup* PMGetSetupByName(const char* setupName);
/* Copies the setup's name into a buffer of PM_TEXT_BUFFER_SIZE bytes. */
int PMGetSetupNameByID(unsigned setupId, char* buffer);
ASetup* PMGetSelectedSetup(void);
int PMSetActiveSetup(const char* setupName, int force);
int PMDisableActiveSetup(const char* setupName);
int PMSetupChose(const char* setupName);
int PMGetDefaultSetupRec(const char* setupName, ASetupCommonRec* common, APrinterRec* printer,
                         ACutterRec* cutter, int unused, ADocuPrinterRec* docuPrinter);
/* 0 when all is well, 4096 for a missing setup, else bits: 1 the name, 2 the folder, 4 the share. */
int PMCheckSetupShareFolder(const char* setupName, const char* newName, const char* newFolder,
                            const char* newShare);
/* A free setup name (and, with a share buffer, a free share name) for a new setup of the device;
 * both buffers hold PM_TEXT_BUFFER_SIZE bytes. */
int PMGetFolderSetupNames(const char* manufacturer, const char* model, char* shareBuffer, char* nameBuffer);
int PMGetSetupOutputProfileFolder(const char* setupName, char* buffer);
int PMGetDensityFolder(char* buffer, const char* setupName);
int PMCheckCustomSize(const char* setupName, const char* sizeName);
int PMNeedInstallGenericDriver(const char* portName);
void PMInstallAdobePSDriver(const char* setupName);
int PMRefresh(void);
int PMGetSetupDenfFile(void);
int PMCheckColorCalibration(void);
int PMTileCheck(int unused1, int unused2, int unused3);

/* Devices and ports. */
int PMGetMakerList(AStringArray* makers, int deviceKind);
int PMGetDeviceList(const char* manufacturer, AStringArray* models, int deviceKind);
int PMGetPort(AStringArray* ports, AString* manufacturer, AString* model);
/* The port's index; 65535 for an unknown port. */
int PMCheckPort(const char* portName);

/* Jobs. */
int PMAddJob(const char* filePath, const char* setupName, int printMark);
int PMAutoJob(const char* setupName, const char* filePath);
int PMDeleteJob(unsigned jobId);
int PMStartJob(unsigned jobId, unsigned short sendingMode, const char* outputFile);
int PMPauseJob(unsigned jobId);
int PMAbortJob(unsigned jobId);
int PMResumeJob(unsigned jobId);
int PMAbortSeveralJobs(int count, const unsigned* jobIds);
int PMMoveJob(unsigned jobId, const char* setupName);
int PMSaveJob(unsigned jobId, const char* filePath, short mode);
int PMHoldJob(unsigned jobId);
int PMSelectJob(unsigned jobId, int select);
int PMSaveFileName(unsigned jobId, const char* filePath, int cancel);
CBitmap* PMGetPageBitmap(unsigned jobId, int page, HGLOBAL__** bits);
int PMCheckNeedRip(unsigned jobId, AJobCommonInfo* common, AJobPrintInfo* print);
int PMPrintContourJob(unsigned jobId);
int PMChangeJobInfo(unsigned jobId, AJobCommonInfo* common, AJobPrintInfo* print, AJobCutInfo* cut);
AJob* PMGetJobByID(unsigned jobId);
int PMGetJobString(unsigned jobId, AString* text);
/* The job's type; 0 for a missing job. */
int PMGetJobType(unsigned jobId);

/* Driver options and setup parameters. */
int PMDrvOpt(const char* setupName, unsigned jobId, int a, int b, AOpaqueWindow* window);
int PMDrvOptExist(const char* setupName, unsigned jobId, int a);
int PMGetParaSetting(const char* setupName, int* seconds, int* minutes, int* size, int* value);
int PMSetParaSetting(const char* setupName, int seconds, int minutes, int size, int value);

/* Preferences and folders. Every pointer of PMGetPreference may be null. */
int PMGetPreference(short* unitType, short* ripThreadLimit, short* defaultDoneMode, AString* archiveFolder,
                    AString* logFile, short* archiveFlags, int* prefValue1, AString* jobFolder,
                    int* prefValue3, AString* tempFolder, short* threadPriority, short* defaultRipFlags,
                    int* bandHeight);
/* Null texts count as empty. */
int PMSetPreference(short unitType, short ripThreadLimit, short defaultDoneMode, const char* archiveFolder,
                    const char* logFile, short archiveFlags, int prefValue1, const char* jobFolder,
                    short prefValue3, const char* tempFolder, short threadPriority, short defaultRipFlags,
                    int bandHeight);
/* Each copies a path into a buffer of PM_TEXT_BUFFER_SIZE bytes. */
int PMGetCPSILogFile(char* buffer);
int PMGetCMYKProfileFolder(char* buffer);
int PMGetRGBProfileFolder(char* buffer);
int PMGetGrayProfileFolder(char* buffer);
int PMGetCrdPath(char* buffer);

/* Conversions and fixed answers. Unit types: 1 feet, 3 millimetres, 4 centimetres, 5 metres,
 * any other inches. */
double inch2Unit(short unitType, double value);
double unit2Inch(short unitType, double value);
int ShowLastError(void);

#ifdef __cplusplus
}
#endif

#endif
