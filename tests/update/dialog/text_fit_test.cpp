// The firmware update dialog at its design size: the texts it shows, and
// the status lines and captions it is given during an update, fit the
// places of their controls, and the controls lie inside the dialog.

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/text_fit.h"
#include "update/dialog/update_firmware_form.h"
#include "tests/platform_qt/event_wait.h"

namespace {

using ::testing::IsEmpty;

TEST(UpdateDialogTextFitTest, TextsFitTheirPlacesWithTheDetailsHiddenAndShown) {
  update::TFormUpdateFirmware form(nullptr, nullptr, nullptr);
  for (const bool details : {false, true}) {
    form.SetShowDetails(details);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, test_wait::kEventWaitMs));
    EXPECT_THAT(text_fit::Misfits(&form), IsEmpty()) << details;
    EXPECT_THAT(text_fit::LayoutFaults(&form), IsEmpty()) << details;
  }

  const struct {
    const char* name;
    QStringList texts;
  } later[] = {
      {"LabelTask",
       {QStringLiteral("Requesting Device Boot Application..."), QStringLiteral("Device Main Application Found"),
        QStringLiteral("Erasing Memory... [100%]"), QStringLiteral("Writing Memory... [100%]"),
        QStringLiteral("Processing Configuration Update [12 of 12]"),
        QStringLiteral("Finalizing Configuration Update [100%]"), QStringLiteral("Invalid Firmware Version"),
        QStringLiteral("File Load Completed Successfully"), QStringLiteral("Recovery Completed Successfully"),
        QStringLiteral("Reinitializing Devices...")}},
      {"ButtonDetails", {QStringLiteral("Show Details"), QStringLiteral("Hide Details")}},
      {"LabelWarning", {QStringLiteral("*Warning - Do not disconnect device during update")}},
  };
  for (const auto& l : later) {
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(l.name));
    ASSERT_NE(widget, nullptr) << l.name;
    for (const QString& text : l.texts) EXPECT_EQ(text_fit::Check(widget, text), std::nullopt);
  }
}

}  // namespace
