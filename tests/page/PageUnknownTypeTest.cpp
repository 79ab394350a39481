// A data-type code outside the known ones: the page reports it as a release
// assertion (shown in a message box when the machine's setting asks for one)
// and goes on loading into the pane that is shown.
#include "HostedPage.h"
#include "support/MessageBoxCapture.h"
#include "support/MachineSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::page_test {
namespace {

const char kExpectedReport[] =
    "    File: source\\variable\\dialog\\plugins\\network\\NetworkPage\n"
    "    Line: 198\n\n"
    "    Message: Unexpected default type for variable configuration.\n";

struct UnknownCase {
  int typeCode;
  bool isArray;
};

TEST(PageUnknownType, IsReportedAndLoadingGoesOnInTheShownPane) {
  const std::vector<UnknownCase> cases = {
      {15, false}, {15, true}, {-1, false}, {-1, true}, {2147483647, false}, {-2147483647 - 1, true},
  };
  qv_test::MachineSettings settings;
  settings.set(1);
  for (const UnknownCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.typeCode) + (c.isArray ? " array" : ""));
    qv_test::MessageBoxCapture boxes;
    HostedPage hosted;
    HostConfiguration configuration(hosted.site.sharedJournal());
    // First a waveform, so that its pane is the one shown.
    configuration->setDefaultType(12, false);
    configuration->putBool("Network:UseBuffering", true);
    configuration->putInt("Network:BuffSize", 4);
    configuration->putInt("Network:PointsPerWaveform", 3);
    hosted.page->load(configuration.get());
    ASSERT_EQ(hosted.stack()->currentIndex(), 3);
    ASSERT_TRUE(boxes.calls().empty());

    configuration->setDefaultType(c.typeCode, c.isArray);
    configuration->setTypeName("Mystery");
    configuration->putInt("Network:BuffSize", 10);
    configuration->putInt("Network:ElemSize", 5);
    configuration->putInt("Network:PointsPerWaveform", 7);
    hosted.journal().clear();
    EXPECT_NO_THROW(hosted.page->load(configuration.get()));
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, "Unexpected Program Condition!");
    EXPECT_NE(calls[0].text.find(kExpectedReport), std::string::npos) << calls[0].text;
    EXPECT_EQ(hosted.stack()->currentIndex(), 3);
    // The sizes went into the waveform pane; the code reads neither the
    // element size (it is not an array of a known kind) nor the points.
    variable::dialog::plugins::BufferingPane* pane = hosted.currentPane();
    EXPECT_EQ(pane->bufferSize(), 10);
    EXPECT_EQ(hosted.journal().count(host::HostOperation::GetInt, "Network:PointsPerWaveform"), 0);
    EXPECT_EQ(hosted.journal().count(host::HostOperation::GetInt, "Network:ElemSize"),
              c.isArray ? 1 : 0);
  }
}

TEST(PageUnknownType, ShowsNothingWhenTheMachineDoesNotAsk) {
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    qv_test::MachineSettings settings;
    settings.set(static_cast<DWORD>(mode));
    qv_test::MessageBoxCapture boxes;
    HostedPage hosted;
    HostConfiguration configuration(hosted.site.sharedJournal());
    configuration->setDefaultType(15, false);
    configuration->putBool("Network:UseBuffering", true);
    configuration->putInt("Network:BuffSize", 10);
    EXPECT_NO_THROW(hosted.page->load(configuration.get()));
    EXPECT_TRUE(boxes.calls().empty());
    EXPECT_EQ(hosted.stack()->currentIndex(), 0);
    EXPECT_EQ(hosted.currentPane()->bufferSize(), 10);
  }
}

}  // namespace
}  // namespace qv::page_test
