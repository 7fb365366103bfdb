/*
 * Builds the status text from one cached snapshot per linked head, without contacting a board, and
 * converts the finished text from GBK to UTF-16.
 */
#include "printport/link/HeadStatusDocument.h"

#include <string>

#include "printport/config/XmlDocument.h"
#include "printport/link/Cudp.h"

platform::text::WideString BuildHeadStatusDocument(const CParamData& param)
{
    std::string doc = "<PrintController>";
    for (const auto& pHead : param.m_PrintHeaders) {
        if (!pHead->pUdp)
            continue;
        // One copy per head, so its temperature and voltages come from the same update.
        const HeadBoardStatus status = pHead->pUdp->GetStatus();
        doc += "<HeadStatus";
        AppendAttribute(doc, "Name", pHead->Name);
        AppendAttribute(doc, "HIBName", pHead->m_NetParam.RemoteAddress);
        doc += " HIBTemperature=\"-----\" Status=\"";
        AppendInt(doc, pHead->pUdp->m_nBoardState.load());
        doc += "\" CurrentHeadTemperature=\"";
        // Tenths of a degree: 253 becomes 25.3.
        AppendFixed(doc, status.HeadActualTemperature / 10.0, 1);
        doc += "\">";
        for (size_t i = 0; i < pHead->Banks.size(); ++i) {
            doc += "<PrintNozzleBank";
            AppendAttribute(doc, "BankName", pHead->Banks[i].Name);
            doc += " Voltage=\"";
            // The status holds four bank voltages in thousandths, so 24500 becomes 24.5; further
            // banks show 0.
            AppendFixed(doc, i < 4 ? status.NozzleBankVoltage[i] / 1000.0 : 0.0, 6);
            doc += "\" />";
        }
        doc += "</HeadStatus>";
    }
    doc += "</PrintController>";
    return platform::text::gbkToWide(doc);
}
