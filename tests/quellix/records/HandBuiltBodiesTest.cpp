// Bodies built here byte by byte from each message's wire layout (every field's offset, width and
// byte order in the body as sent), independently of the codec, decode to the expected values.
#include "MsgTestUtil.h"
#include "quellix/records/ACMClientInfo.h"
#include "quellix/records/ACMCutterPollSize.h"
#include "quellix/records/ACMCutterRec.h"
#include "quellix/records/ACMICCProfileInfo.h"
#include "quellix/records/ACMJobCommInfo.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMJobPrintInfo.h"
#include "quellix/records/ACMJobSettingInfo.h"
#include "quellix/records/ACMPrinterRec.h"
#include "quellix/records/ACMQueryForJobInfo.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/ACMSendFileStartInfo.h"
#include "quellix/records/ACMSendLocalJob.h"
#include "quellix/records/ACMSetupCommInfo.h"
#include "quellix/records/ACMSetupICCINFO.h"
#include "quellix/records/ACMSetupICCProfiles.h"
#include "quellix/records/ACMSetupList.h"
#include "quellix/records/ACMSetupNumber.h"

#include <gtest/gtest.h>

namespace
{

TEST(HandBuilt, SmallFixedMessages)
{
    {
        // The text fills the whole 128-byte message; there is no version in front of it.
        std::vector<uint8_t> b(128, 0);
        PutText(b, 0, "Queue A");
        ACMQueryForJobInfo m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetSetupName(), "Queue A");
    }
    {
        // Three different numbers, 1, 3 and 5, so a getter that reads its neighbour's slot cannot
        // pass.
        std::vector<uint8_t> b(12, 0);
        Put<int32_t>(b, 0, 1);
        Put<int32_t>(b, 4, 3);
        Put<int32_t>(b, 8, 5);
        ACMSetupNumber m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetSelector(), 3);
        EXPECT_EQ(m.GetAnswer(), 5);
    }
    {
        // This message has no version either, so the first double starts at 0 and the name follows
        // the second one at 16 (16 + 128 = 144).
        std::vector<uint8_t> b(144, 0);
        Put<double>(b, 0, 12.5);
        Put<double>(b, 8, 30.0);
        PutText(b, 16, "Cutter B");
        ACMCutterPollSize m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetValue1(), 12.5);
        EXPECT_EQ(m.GetValue2(), 30.0);
        EXPECT_EQ(m.GetSetupName(), "Cutter B");
    }
    {
        std::vector<uint8_t> b(140, 0);
        Put<int32_t>(b, 0, 1);
        PutText(b, 4, "client");
        // The text field ends at 4 + 128 = 132. The two numbers behind it differ, so GetValue2 has
        // to come from 136.
        Put<int32_t>(b, 132, 8);
        Put<int32_t>(b, 136, 9);
        ACMClientInfo m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetClientText(), "client");
        EXPECT_EQ(m.GetValue2(), 9);
    }
    {
        std::vector<uint8_t> b(1388, 0);
        // GetI32 takes a byte offset into the body, not an index. The offsets probe the ends of
        // the number runs: 932 is the last of the six from 912 (912 + 5 * 4), and 1384 is the last
        // number of the 1388-byte body.
        Put<int32_t>(b, 12, 44);
        Put<int32_t>(b, 932, 55);
        Put<int32_t>(b, 1384, 66);
        ACMICCProfileInfo m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetI32(12), 44);
        EXPECT_EQ(m.GetI32(932), 55);
        EXPECT_EQ(m.GetI32(1384), 66);
    }
    {
        std::vector<uint8_t> b(1264, 0);
        Put<int32_t>(b, 0, 1);
        // Offset 40 is the last of the eleven numbers that open the body (10 * 4), and 1260 closes
        // it.
        Put<int32_t>(b, 40, 10);
        Put<int32_t>(b, 1260, 11);
        ACMSetupICCINFO m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetVersion(), 1);
        EXPECT_EQ(m.GetI32(40), 10);
        EXPECT_EQ(m.GetI32(1260), 11);
    }
    {
        std::vector<uint8_t> b(16724, 0);
        Put<int32_t>(b, 0, 1);
        PutText(b, 4, "job_1.ps");
        PutText(b, 260, "Printer");
        Put<int32_t>(b, 324, ACMSendFileDataInfo::kFlagLast);
        // The count at 328 bounds the data that starts at 332. The text comparison below builds
        // its string from GetDataLength, so a wrong count fails it just as a wrong data offset
        // does.
        Put<int32_t>(b, 328, 4);
        PutText(b, 332, "%!PS");
        ACMSendFileDataInfo m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetFileName(), "job_1.ps");
        EXPECT_EQ(m.GetSetupName(), "Printer");
        EXPECT_EQ(m.GetFlags(), 0x2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()), m.GetDataLength()), "%!PS");
    }
}

TEST(HandBuilt, JobReportAndFileStart)
{
    {
        std::vector<uint8_t> b(796, 0);
        // Version 2 is what makes the decoder read past 412. With 1 here, the print text, error
        // text and error number below would stay at their initial values.
        Put<int32_t>(b, 0, 2);
        PutText(b, 4, "Printer");
        PutText(b, 68, "C:\\jobs\\a.ps");
        PutText(b, 324, "six");
        // Six numbers run from 388 to 408 in steps of 4, with different values so that two getters
        // exchanged by mistake are noticed.
        Put<int32_t>(b, 388, 1000);
        Put<int32_t>(b, 392, 1);
        Put<int32_t>(b, 396, 2);
        Put<int32_t>(b, 400, 4);
        Put<int32_t>(b, 404, 0x1400);
        Put<int32_t>(b, 408, 777);
        PutText(b, 412, "print text");
        PutText(b, 476, "out of paper");
        // A negative number checks that the field is read as signed.
        Put<int32_t>(b, 540, -31);
        ACMJobInfo m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetJobFile(), "C:\\jobs\\a.ps");
        EXPECT_EQ(m.GetJobString6(), "six");
        EXPECT_EQ(m.GetSubmitTime(), 1000);
        EXPECT_EQ(m.GetPrintNumber(), 2);
        EXPECT_EQ(m.GetMsgId(), 0x1400);
        EXPECT_EQ(m.GetJobId(), 777);
        EXPECT_EQ(m.GetPrintText(), "print text");
        EXPECT_EQ(m.GetErrorText(), "out of paper");
        EXPECT_EQ(m.GetErrorNumber(), -31);
    }
    {
        std::vector<uint8_t> b(1424, 0);
        Put<int32_t>(b, 0, 2);
        PutText(b, 4, "a.ps");
        PutText(b, 516, "Printer");
        Put<int32_t>(b, 580, 0x140);
        // The second block starts at 584 and repeats the order of the first: file name, setup
        // name, flags. The file name again takes 512 bytes (584 + 512 = 1096), but 320 bytes lie
        // between the start of the setup name and the flags at 1416, where the first block has 64.
        // Offsets for the second file therefore can't be had by adding 584 to those of the first.
        PutText(b, 584, "a.cut");
        PutText(b, 1096, "Cutter");
        Put<int32_t>(b, 1416, 0x80);
        Put<int32_t>(b, 1420, 1);
        ACMSendFileStartInfo m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetFileName(), "a.ps");
        EXPECT_EQ(m.GetSetupName(), "Printer");
        EXPECT_EQ(m.GetFlags(), 0x140);
        EXPECT_EQ(m.GetFileName2(), "a.cut");
        EXPECT_EQ(m.GetSetupName2(), "Cutter");
        EXPECT_EQ(m.GetFlags2(), 0x80);
        EXPECT_EQ(m.GetSecondFile(), 1);
    }
}

TEST(HandBuilt, SetupListCommInfoAndProfiles)
{
    {
        // A 12-byte head is followed by entries of 128 bytes, so entry 1 starts at 12 + 128 = 140.
        // An entry's status is its last four bytes, at 124 from its start.
        std::vector<uint8_t> b(12 + 2 * 128, 0);
        Put<int32_t>(b, 0, 1);
        Put<int32_t>(b, 4, 2);
        Put<int32_t>(b, 8, 2);
        PutText(b, 12, "P1@LPT1#2");
        Put<int32_t>(b, 12 + 124, 1);
        // The punctuation belongs to the entry text, and the list hands it back as it stands, the
        // trailing "~" included.
        PutText(b, 140, "P2@USB1#2~");
        Put<int32_t>(b, 140 + 124, 16);
        ACMSetupList m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetTypeMask(), 2);
        EXPECT_EQ(m.GetEntryText(1), "P2@USB1#2~");
        EXPECT_EQ(m.GetEntryStatus(1), 16);
    }
    {
        std::vector<uint8_t> b(836 + 64, 0);
        Put<int32_t>(b, 0, 2);
        Put<double>(b, 4, 1000.0);
        // The media values are doubles packed from offset 4, so the fourth is at 4 + 3 * 8 = 28.
        // These offsets are not multiples of 8, so such fields can't be read through a plain
        // double pointer on every machine.
        Put<double>(b, 28, 4.0);
        PutText(b, 36, "Setup");
        PutText(b, 100, "Maker");
        PutText(b, 164, "Model");
        PutText(b, 228, "LPT1");
        PutText(b, 260, "/jobs/setup");
        Put<int32_t>(b, 516, 3);
        Put<int32_t>(b, 520, 1);
        Put<int32_t>(b, 524, 2);
        Put<int32_t>(b, 528, 19);
        Put<int32_t>(b, 532, 7);
        Put<int32_t>(b, 536, 8);
        Put<int32_t>(b, 540, 4);
        Put<int32_t>(b, 544, 1);
        PutText(b, 548, "entry");
        // The extra values come after the variable-length entries and move with them. With one
        // 64-byte entry at 548 they start at 612, and index 3 is at 612 + 24 = 636. An entry step
        // of the wrong size would miss the 9.5.
        Put<double>(b, 548 + 64 + 24, 9.5);
        ACMSetupCommInfo m;
        auto [r, n] = Decode(m, b, 0);
        ASSERT_EQ(r, 1);
        // The size follows from the entry count: 836 bytes without entries plus 64 for the one
        // present.
        EXPECT_EQ(n, 900u);
        EXPECT_EQ(m.GetMediaWidth(), 1000.0);
        EXPECT_EQ(m.GetMediaValue4(), 4.0);
        EXPECT_EQ(m.GetManufacturerName(), "Maker");
        EXPECT_EQ(m.GetModelName(), "Model");
        EXPECT_EQ(m.GetPortName(), "LPT1");
        EXPECT_EQ(m.GetJobFolder(), "/jobs/setup");
        EXPECT_EQ(m.GetSetupValue3(), 3);
        EXPECT_EQ(m.GetSetupValue1(), 1);
        EXPECT_EQ(m.GetSetupType(), 19);
        EXPECT_EQ(m.GetSetupShort1(), 7);
        EXPECT_EQ(m.GetSetupStatus(), 8);
        EXPECT_EQ(m.GetFlags(), 4);
        EXPECT_EQ(m.GetString(0), "entry");
        EXPECT_EQ(m.GetExtraValue(3), 9.5);
    }
    {
        std::vector<uint8_t> b(84 + 64 * 2 + 68, 0);
        Put<int32_t>(b, 0, 1);
        PutText(b, 4, "Printer");
        // Four counts stand at 68, 72, 76 and 80, here 1, 0, 1 and 1. The empty group 1 takes no
        // room, so group 2 starts right behind the single name of group 0, at 84 + 64 = 148.
        Put<int32_t>(b, 68, 1);
        Put<int32_t>(b, 76, 1);
        Put<int32_t>(b, 80, 1);
        PutText(b, 84, "cmyk.icc");
        PutText(b, 148, "gray.icc");
        PutText(b, 212, "out.icc");
        // Entries of the last group are 68 bytes long, a 64-byte name and then a number, which
        // puts the 42 at 212 + 64 = 276.
        Put<int32_t>(b, 276, 42);
        ACMSetupICCProfiles m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetName(0, 0), "cmyk.icc");
        EXPECT_EQ(m.GetCount(1), 0);
        EXPECT_EQ(m.GetName(2, 0), "gray.icc");
        EXPECT_EQ(m.GetName(3, 0), "out.icc");
        EXPECT_EQ(m.GetValue(0), 42);
    }
}

TEST(HandBuilt, PrinterAndCutterRecords)
{
    {
        // Version 3, one spot name, one resolution, one colour option record.
        std::vector<uint8_t> b(8484 + 32 + 16 + 428, 0);
        Put<int32_t>(b, 0, 3);
        b[4] = 0xDD;
        Put<double>(b, 260 + 12 * 8, 720.0); // resolutionH
        PutText(b, 388, "Printer.inf");
        PutText(b, 836, "text five");
        Put<int32_t>(b, 900, 11);
        Put<float>(b, 920, 0.5f);
        Put<int16_t>(b, 924, 0x0F);
        // The shorts start at 924 and are two bytes wide, so index 4 is at 924 + 8 = 932.
        Put<int16_t>(b, 932, 2);
        Put<int32_t>(b, 940, 123);
        PutText(b, 944, "label");
        // The output block starts at 1200 and runs to the counts at 4348. Offsets after the "+"
        // are relative to the block, the same ones the checks below use on OutputBlock().
        PutText(b, 1200 + 4, "cmyk.icc");
        Put<int32_t>(b, 1200 + 1396, 3);
        Put<int16_t>(b, 1200 + 1404, 4);
        // Reaches into the third 144-byte element of a table at 1420: 1420 + 2 * 144 + 136 = 1844
        // within the block.
        Put<float>(b, 1200 + 1420 + 144 * 2 + 136, 90.0f);
        // Two counts, for spot names and resolutions, precede their lists. A spot name takes 32
        // bytes and a resolution 16, so "720" is at 4356 + 32 = 4388 and the fixed part resumes at
        // 4404.
        Put<int32_t>(b, 4348, 1);
        Put<int32_t>(b, 4352, 1);
        PutText(b, 4356, "Round");
        PutText(b, 4388, "720");
        // From here on, positions depend on the two counts, hence the named bases. Another spot
        // name or resolution in this body means a larger 48.
        const size_t entries = 4356 + 48;
        Put<double>(b, entries + 284 * 3 + 144, 0.25);
        // The colour entries take 4104 bytes, so this part starts at 4404 + 4104 = 8508. Its head
        // is 24 bytes, ending with the count of colour records, and the one 428-byte record brings
        // the end to 8508 + 24 + 428 = 8960, the size of the body.
        const size_t adjust = entries + 4104;
        Put<double>(b, adjust, 1.5);
        Put<int32_t>(b, adjust + 16, 6);
        Put<int32_t>(b, adjust + 20, 1);
        PutText(b, adjust + 24, "Ellipse");
        Put<float>(b, adjust + 24 + 132, 45.0f);
        ACMPrinterRec m;
        auto [r, n] = Decode(m, b, 0);
        ASSERT_EQ(r, 1);
        // Equality with the whole body checks the three variable lengths together: 8484 + 32 + 16
        // + 428.
        EXPECT_EQ(n, b.size());
        EXPECT_EQ(m.DriverOptions()[0], 0xDD);
        EXPECT_EQ(m.GetPrinterValue(12), 720.0);
        EXPECT_EQ(m.GetPrinterText1(), "Printer.inf");
        EXPECT_EQ(m.GetPrinterText5(), "text five");
        EXPECT_EQ(m.GetPrinterWord(0), 11);
        EXPECT_EQ(m.GetPrintScale(), 0.5f);
        EXPECT_EQ(m.GetPrinterShort(0), 0x0F);
        EXPECT_EQ(m.GetPrinterShort(4), 2);
        EXPECT_EQ(m.GetLabelFlags(), 123);
        EXPECT_EQ(m.GetLabelText(), "label");
        EXPECT_EQ(vxGetText(m.OutputBlock() + 4, 256), "cmyk.icc");
        EXPECT_EQ(vxGetField<int32_t>(m.OutputBlock(), 1396), 3);
        EXPECT_EQ(vxGetField<int16_t>(m.OutputBlock(), 1404), 4);
        EXPECT_EQ(vxGetField<float>(m.OutputBlock(), 1420 + 288 + 136), 90.0f);
        EXPECT_EQ(m.GetSpotName(0), "Round");
        EXPECT_EQ(m.GetResolution(0), "720");
        EXPECT_EQ(vxGetField<double>(m.ColorEntries(), 284 * 3 + 144), 0.25);
        EXPECT_EQ(m.GetAdjustValue1(), 1.5);
        EXPECT_EQ(m.GetListColorMode(), 6);
        ASSERT_EQ(m.GetColorCount(), 1);
        EXPECT_EQ(vxGetText(m.ColorRecord(0), 128), "Ellipse");
        EXPECT_EQ(vxGetField<float>(m.ColorRecord(0), 132), 45.0f);
    }
    {
        std::vector<uint8_t> b(1164 + 256, 0);
        Put<int32_t>(b, 0, 2);
        PutText(b, 4, "data");
        PutText(b, 260, "t1");
        PutText(b, 324, "t2");
        PutText(b, 580, "t3");
        Put<double>(b, 836 + 8, 2.5);
        Put<int32_t>(b, 888, 9);
        Put<int32_t>(b, 892, 6);
        Put<int32_t>(b, 896, 7);
        // Both list counts come before either list. With list 1 empty, the first 256-byte entry of
        // list 2 sits directly at 1164.
        Put<int32_t>(b, 1156, 0);
        Put<int32_t>(b, 1160, 1);
        PutText(b, 1164, "second list");
        ACMCutterRec m;
        ASSERT_EQ(Decode(m, b, 0).first, 1);
        EXPECT_EQ(m.GetCutterData(), "data");
        EXPECT_EQ(m.GetCutterText3(), "t3");
        EXPECT_EQ(m.GetCutterValue(1), 2.5);
        EXPECT_EQ(m.GetCutterWord(), 9);
        EXPECT_EQ(m.GetCutterValue7(), 7);
        EXPECT_EQ(m.GetList1Count(), 0);
        EXPECT_EQ(m.GetList2(0), "second list");
    }
}

TEST(HandBuilt, JobSettingsAndLocalJob)
{
    // Job settings: head, a communication part with one page of one tile, a version-1 print part.
    std::vector<uint8_t> b(324 + 1268 + 92 + 76 + 3776, 0);
    Put<int32_t>(b, 0, 1);
    PutText(b, 4, "job.wjb");
    PutText(b, 260, "Printer");
    // Start of the communication part. Offsets after c are relative to it, so they hold wherever
    // the part is embedded.
    const size_t c = 324;
    Put<int32_t>(b, c + 0, 1);
    PutText(b, c + 644, "out.prn");
    Put<int32_t>(b, c + 1124, -1);
    Put<double>(b, c + 1128 + 8 * 4, 610.0); // mediaWidth
    Put<int32_t>(b, c + 1232 + 4, 2);        // doneMode
    Put<int32_t>(b, c + 1260, 3);
    // One page follows the 1268-byte fixed part. A page has 92 bytes, the last four being its tile
    // count, and is followed by its tiles of 76 bytes.
    Put<int32_t>(b, c + 1264, 1);
    Put<double>(b, c + 1268 + 4, 8.5);
    Put<int32_t>(b, c + 1268 + 88, 1);
    Put<int32_t>(b, c + 1268 + 92 + 64, 1); // cut marker of the first tile
    // The print part has no fixed place: it starts after the pages and tiles, here at 324 + 1268 +
    // 92 + 76 = 1760. A wrong page or tile size in the decoder would shift everything checked
    // through print.
    const size_t p = c + 1268 + 92 + 76;
    Put<int32_t>(b, p + 0, 1);
    PutText(b, p + 260, "print string");
    Put<double>(b, p + 324, 2.0);
    Put<int32_t>(b, p + 348, -1);
    Put<int32_t>(b, p + 368, 5);
    // The output block starts 628 bytes into the print part and reaches to its end, 3148 bytes,
    // the same span as 1200 to 4348 in the printer record.
    PutText(b, p + 628 + 260, "rgb.icc");
    ACMJobSettingInfo m;
    auto [r, n] = Decode(m, b, 0);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, b.size());
    EXPECT_EQ(m.GetFileName(), "job.wjb");
    ACMJobCommInfo* comm = m.CommInfo();
    // Asserted, not merely expected, because the lines below go through the pointer.
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(comm->GetOutputFile(), "out.prn");
    EXPECT_EQ(comm->GetJobValue(4), 610.0);
    EXPECT_EQ(comm->GetJobSetting(1), 2);
    EXPECT_EQ(comm->GetJobCount(), 3);
    ASSERT_EQ(comm->GetPageCount(), 1);
    EXPECT_EQ(vxGetField<double>(comm->PageEntry(0), 4), 8.5);
    EXPECT_EQ(vxGetField<int32_t>(comm->TileEntry(0, 0), 64), 1);
    ACMJobPrintInfo* print = m.PrintInfo();
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->GetPrintString(), "print string");
    EXPECT_EQ(print->GetPrintValue1(), 2.0);
    EXPECT_EQ(print->GetPrintWord(2), -1);
    EXPECT_EQ(print->GetLabelFlags(), 5);
    EXPECT_EQ(vxGetText(print->OutputBlock() + 260, 256), "rgb.icc");
    EXPECT_EQ(print->GetColorCount(), 0);

    // Local job: first part with these settings, second part absent.
    std::vector<uint8_t> lj(584, 0);
    Put<int32_t>(lj, 0, 2);
    PutText(lj, 4, "/home/u/job.www");
    PutText(lj, 516, "Printer");
    Put<int32_t>(lj, 580, 0x100);
    // The complete settings body from above is embedded unchanged behind the 584-byte head of the
    // first part.
    lj.insert(lj.end(), b.begin(), b.end());
    // The second part has a path and flags but no settings. Their absence still takes four bytes,
    // a zero where the settings' leading number, 1 in the body above, would stand. Leaving these
    // bytes out would make the message 584 + 5536 + 584 long instead of 6708.
    std::vector<uint8_t> second(584 + 4, 0);
    PutText(second, 4, "/home/u/job.bmp");
    Put<int32_t>(second, 580, 0x80);
    lj.insert(lj.end(), second.begin(), second.end());
    ACMSendLocalJob local;
    std::tie(r, n) = Decode(local, lj, 0);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(n, lj.size());
    EXPECT_EQ(local.GetPath(0), "/home/u/job.www");
    EXPECT_EQ(local.GetFlags(0), 0x100);
    ASSERT_NE(local.Settings(0), nullptr);
    EXPECT_EQ(local.Settings(0)->GetSetupName(), "Printer");
    EXPECT_EQ(local.GetPath(1), "/home/u/job.bmp");
    EXPECT_EQ(local.GetFlags(1), 0x80);
    EXPECT_EQ(local.Settings(1), nullptr);
}

} // namespace
