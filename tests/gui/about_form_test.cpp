// The About window: the build's version, the machine's lines, closing on a click, the credits on
// Shift + right click on the logo, and the branding by the main window's caption.
#include "gui/shell/about_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include "gui/main/main_window.h"

namespace velsetup::test {
namespace {

// Opens the About window with no parent and finds its children by object name.
class AboutTest : public ::testing::Test {
  protected:
    // TAboutForm::Current() reports the open form, if any. Deleting it here means the next test
    // opens a fresh window instead of getting this one back.
    void TearDown() override {
        if (TAboutForm* form = TAboutForm::Current()) {
            delete form;
        }
    }
    // caption defaults to kApplicationTitle, which the branding cases treat as the standard
    // edition. form_ is a QPointer, so it turns null if the window deletes itself.
    TAboutForm* open(const char* caption = kApplicationTitle) {
        form_ = ShowAbout(nullptr, QString::fromLatin1(caption));
        return form_;
    }
    // A missing child is recorded as a test failure naming the object, and null is returned.
    QLabel* label(const char* name) const {
        auto* found = form_->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QWidget* widget(const char* name) const {
        auto* found = form_->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A close that goes through deferred deletion only takes effect when DeferredDelete events are
    // delivered. This delivers them, then requires both that the pointer is null and that
    // Current() reports no form.
    bool closedAfterDeletion(QPointer<TAboutForm>& form) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form.isNull() && TAboutForm::Current() == nullptr;
    }

    QPointer<TAboutForm> form_;
};

TEST_F(AboutTest, ShowsTheBuildsVersionAndTheMachine) {
    open();
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(form_->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowStaysOnTopHint);
    // At least the stated size is required; a larger window still passes.
    EXPECT_GE(form_->width(), kAboutWidth);
    EXPECT_GE(form_->height(), kAboutHeight);
    EXPECT_EQ(label("Label5")->text(), QStringLiteral("Software version 1.0.3 (Build 12)"));
    EXPECT_FALSE(label("WinVer_Label")->text().isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ total physical memory in kilobytes$"))
                    .match(label("TotalMem_Label")->text())
                    .hasMatch())
        << label("TotalMem_Label")->text().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ available physical memory in kilobytes$"))
                    .match(label("FreeMem_Label")->text())
                    .hasMatch());
    // The processor speed is measured in the background and shown when ready.
    const QRegularExpression speed(
        QStringLiteral("^Processor Speed \\(Approx\\): (\\d+\\.0 MHz|unknown)$"));
    // The label is polled for up to 10000 ms, and both a measured speed such as "2400.0 MHz" and
    // "unknown" are accepted.
    QTRY_VERIFY_WITH_TIMEOUT(speed.match(label("CPUSpeed_Label")->text()).hasMatch(), 10000);
}

// A second ShowAbout while one is open returns the same window instead of creating another.
TEST_F(AboutTest, OneWindowAtATime) {
    TAboutForm* first = open();
    EXPECT_EQ(open(), first);
}

struct ClickCase {
    const char* name;
    const char* target;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool closes;
    bool credits;
};

class AboutClick : public AboutTest, public ::testing::WithParamInterface<ClickCase> {};

// Each case clicks one named widget with one button and modifier set, then checks whether the
// window closed and whether the credits started.
TEST_P(AboutClick, ClosesOrRunsTheCredits) {
    const ClickCase& c = GetParam();
    open();
    QPointer<TAboutForm> form = form_;
    form->setCreditsStepMs(0);
    QTest::mouseClick(widget(c.target), c.button, c.modifiers);
    EXPECT_EQ(closedAfterDeletion(form), c.closes);
    // After a click that closed the window there is nothing left to inspect.
    if (form.isNull()) {
        return;
    }
    EXPECT_EQ(form->CreditsRunning(), c.credits);
    if (c.credits) {
        // While the credits run, Panel1 is hidden, and it becomes visible again once they stop.
        EXPECT_FALSE(widget("Panel1")->isVisible());
        // The credits scroll to their end and the window's contents come back.
        QTRY_VERIFY_WITH_TIMEOUT(!form->CreditsRunning(), 20000);
        EXPECT_TRUE(widget("Panel1")->isVisible());
        // After running to their end, the credits have scrolled past offset 225.
        EXPECT_GT(form->CreditsOffset(), 225);
    }
}

// Only Shift plus a right click on the logo starts the credits. Any left click closes the window,
// even with Shift held. A plain right click does neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, AboutClick,
    ::testing::Values(
        ClickCase{"LeftOnTheVersion", "Label5", Qt::LeftButton, Qt::NoModifier, true, false},
        ClickCase{"LeftOnThePanel", "Panel1", Qt::LeftButton, Qt::NoModifier, true, false},
        ClickCase{"LeftOnTheLogo", "Image1", Qt::LeftButton, Qt::NoModifier, true, false},
        ClickCase{"ShiftLeftOnTheLogo", "Image1", Qt::LeftButton, Qt::ShiftModifier, true, false},
        ClickCase{"RightOnTheLogo", "Image1", Qt::RightButton, Qt::NoModifier, false, false},
        ClickCase{"ShiftRightOnTheLogo", "Image1", Qt::RightButton, Qt::ShiftModifier, false,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// image[i] is the expected visibility of Image1 to Image3. makersLines is the expected visibility
// of the notice, telephone, web and e-mail labels.
struct BrandCase {
    const char* name;
    const char* caption;
    bool image[3];
    bool makersLines;
};

class AboutBranding : public AboutTest, public ::testing::WithParamInterface<BrandCase> {};

TEST_P(AboutBranding, FollowsTheMainWindowCaption) {
    const BrandCase& c = GetParam();
    open(c.caption);
    // Standard shows only Image1, the fleet caption only Image2, and the track caption only
    // Image3. An unrecognised caption shows none of them.
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("Image%1").arg(i + 1);
        EXPECT_EQ(form_->findChild<QLabel*>(name)->isVisible(), c.image[i]) << name.toStdString();
    }
    for (const char* name :
         {"Notice_Label", "Telephone_Label", "Web_LinkLabel", "EMail_LinkLabel"}) {
        EXPECT_EQ(label(name)->isVisible(), c.makersLines) << name;
    }
    // Without the maker's lines, the version label sits at y 220 in the form's own coordinates.
    if (!c.makersLines) {
        EXPECT_EQ(label("Label5")->mapTo(form_.data(), QPoint(0, 0)).y(), 220);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutBranding,
    ::testing::Values(BrandCase{"Standard", kApplicationTitle, {true, false, false}, true},
                      BrandCase{"FleetEdition", kFleetEditionCaption, {false, true, false}, false},
                      BrandCase{"TrackEdition", kTrackEditionCaption, {false, false, true}, false},
                      BrandCase{
                          "UnknownEdition", "Someone else's title", {false, false, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velsetup::test
