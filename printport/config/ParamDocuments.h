#pragma once
// The parameter documents a host reads and sets: the general (system)
// parameters, the head list and the parameters of one head. Single-line XML
// without a declaration, narrow ANSI (GBK) text, root element PrintController.
//
// These are the operations of a controller state; the exports add the case
// without a state and fold the set results into their own codes.
#include <optional>
#include <string>

#include "printport/config/ParamData.h"
#include "printport/config/WaveformFile.h"

// Longest text of one produced element. A document whose element would be
// longer is not produced at all (the get operations then answer 10): a cut
// element would be broken XML.
inline constexpr size_t kDocumentElementLimit = 2047;

// Results of the get operations.
inline constexpr int kDocumentCopied = 0;
inline constexpr int kDocumentNoHead = 1;
inline constexpr int kDocumentBufferTooSmall = 10;
// TP_SetHeadParam with empty text.
inline constexpr int kDocumentEmpty = 10;

// nullopt when an element would pass kDocumentElementLimit.
std::optional<std::string> BuildGeneralParamDocument(const CParamData& param);
std::optional<std::string> BuildPrintHeadListDocument(const CParamData& param);
std::optional<std::string> BuildPrintHeadParamDocument(const PrintHeader& head);

// Copies the document with its terminating zero when its length is less than
// nBufferSize: 0. Otherwise (also for a null buffer) 10 and not a byte is written.
int CopyDocument(const std::string& strDocument, char* pBuffer, int nBufferSize);

// 0 copied, 10 buffer missing or too small.
int GetGeneralParam(const CParamData& param, char* pBuffer, int nBufferSize);
int GetPrintHeadList(const CParamData& param, char* pBuffer, int nBufferSize);
// 0 copied, 1 no head of that name (exact), 10 buffer missing or too small.
int GetPrintHeadParam(const CParamData& param, const char* pHeadName, char* pBuffer, int nBufferSize);

// EncoderResolution from the document's micrometres per pulse: the value times
// 1000 in single precision, rounded to the nearest nanometre, low 16 bits.
uint16_t EncoderResolutionFromMicrometres(float fMicrometres);

// Applies a general parameter document. Without a change nothing is sent or
// written: 0. With one every board is configured in list order; the first
// refusal undoes the change (the boards that took it are configured again
// with the old values) and is returned. Otherwise the file is written: 0.
// Text that is not a document with a SystemParam changes nothing: 0.
int SetGeneralParam(CParamData& param, const char* pDocument, const ReconfigureBoardFn& reconfigureBoard);

// Applies a head parameter document to the head its HeadName names and
// configures that board; a refusal restores the head. The file is written in
// either case and the configuration result returned. 10 for empty text; 0 when
// no head matched or there is no PhysicalPrintHeadParam.
int SetHeadParam(CParamData& param, const char* pDocument, const ReconfigureBoardFn& reconfigureBoard);
