/*
 * The program's frameless, always-on-top About window: a panel of logos, version, system and
 * memory lines drawn over a hidden credits area in the same grid cell. Only one form exists at a
 * time: the constructor records itself in a guarded pointer, ShowAbout reuses that form or builds
 * a new one, then centres and raises it. The main window's caption chooses the branding shown. A
 * Shift+right-click on a logo hides the panel, and a timer scrolls the credits up one pixel per
 * tick until they have passed, then shows the panel again. A left click closes the form, but only
 * while the credits are not scrolling. The processor speed line is filled in when ProgramInfo
 * reports its measurement.
 */
#include "gui/shell/about_form.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "gui/main/main_window.h"
#include "gui/shell/program_info.h"
#include "gui/widgets/window_language.h"
#include "platform/system_info.h"

namespace velsetup {

namespace {

// QPointer becomes null once the form is deleted (it deletes itself on close), so Current then
// returns null and ShowAbout builds a new form.
QPointer<TAboutForm> g_about;

constexpr int kLogoSize = 112;
constexpr int kBrandedVersionTop = 220;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A logo: the program's picture, with the edition's name under it for the other editions.
QPixmap Logo(const QString& edition) {
    // With no edition the plain icon is returned; otherwise a 224 x 112 picture holds the icon on
    // the left and the edition's name centred in the right 112 x 112 square.
    QPixmap pixmap = ProgramIcon().pixmap(kLogoSize, kLogoSize);
    if (edition.isEmpty()) {
        return pixmap;
    }
    QPixmap branded(kLogoSize * 2, kLogoSize);
    branded.fill(Qt::transparent);
    QPainter painter(&branded);
    painter.drawPixmap(0, 0, pixmap);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(16);
    painter.setFont(font);
    painter.setPen(QColor(31, 78, 121));
    painter.drawText(QRect(kLogoSize, 0, kLogoSize, kLogoSize), Qt::AlignCenter, edition);
    return branded;
}

}  // namespace

// PaintBox1: where the credits scroll, behind Panel1.
class TAboutForm::CreditsBox : public QWidget {
  public:
    explicit CreditsBox(TAboutForm* form) : QWidget(form), form_(form) {
        setObjectName(QStringLiteral("PaintBox1"));
        setAutoFillBackground(true);
    }
    QStringList lines;

  protected:
    // Each timer step raises the form's offset by one, so every line moves up one pixel per
    // repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int h = painter.fontMetrics().height();
        const int offset = form_->CreditsOffset();
        for (int i = 0; i < lines.size(); ++i) {
            const int extra = i == 0 ? 0 : i + 1;  // 0, 2h, 3h, 4h below the heading
            painter.drawText(40, 300 + extra * h - offset, lines[i]);
        }
    }

  private:
    TAboutForm* form_;
};

// The form deletes itself when closed and is recorded as the current About form.
TAboutForm::TAboutForm(const QString& mainCaption, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("AboutForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    g_about = this;
    FormCreate(mainCaption);
}

TAboutForm::~TAboutForm() = default;

TAboutForm* TAboutForm::Current() {
    return g_about.data();
}

QLabel* TAboutForm::addLabel(QVBoxLayout* layout, const char* name, const QString& text) {
    auto* label = new QLabel(text, Panel1_);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

void TAboutForm::FormCreate(const QString& mainCaption) {
    setWindowTitle(WindowText("About") + QLatin1Char(' ') +
                   QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    setMinimumSize(kAboutWidth, kAboutHeight);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    PaintBox1_ = new CreditsBox(this);
    grid->addWidget(PaintBox1_, 0, 0);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Box);
    panel->setAutoFillBackground(true);
    Panel1_ = panel;
    grid->addWidget(Panel1_, 0, 0);

    auto* layout = new QVBoxLayout(Panel1_);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);

    Panel2_ = new QWidget(Panel1_);
    Panel2_->setObjectName(QStringLiteral("Panel2"));
    auto* logos = new QHBoxLayout(Panel2_);
    logos->setContentsMargins(0, 0, 0, 0);
    // Index 0 is the standard edition's plain logo; indices 1 and 2 get their edition's name drawn
    // beside it.
    const QString editions[3] = {QString(), QStringLiteral("Fleet"), QStringLiteral("Track")};
    for (int i = 0; i < 3; ++i) {
        Image_[i] = new QLabel(Panel2_);
        Image_[i]->setObjectName(QStringLiteral("Image%1").arg(i + 1));
        Image_[i]->setPixmap(Logo(editions[i]));
        Image_[i]->setAlignment(Qt::AlignCenter);
        // Lets eventFilter catch Shift+right-click on any of the three logos.
        Image_[i]->installEventFilter(this);
        logos->addWidget(Image_[i]);
    }
    layout->addWidget(Panel2_);

    const TVersionInfo& info = ProgramInfo::instance().Info();
    auto* brandedSpace = new QWidget(Panel1_);
    brandedSpace->setObjectName(QStringLiteral("BrandedSpace"));
    layout->addWidget(brandedSpace);
    Label5_ = addLabel(
        layout, "Label5",
        Q(SoftwareVersionText(WindowText("Software version").toStdString(), info.FileVersion)));
    addLabel(layout, "WinVer_Label", Q(info.SystemVersion));
    CPUSpeed_Label_ = addLabel(layout, "CPUSpeed_Label", QString());
    const MemoryStatus memory = ReadMemoryStatus();
    // The memory lines' words in the user's language after their number.
    const auto inLanguage = [](const std::string& line, const char* words) {
        QString text = Q(line);
        if (text.endsWith(QLatin1String(words))) {
            text.chop(static_cast<int>(std::strlen(words)));
            text += WindowText(words);
        }
        return text;
    };
    addLabel(layout, "TotalMem_Label",
             inLanguage(TotalMemoryText(memory), "total physical memory in kilobytes"));
    addLabel(layout, "FreeMem_Label",
             inLanguage(FreeMemoryText(memory), "available physical memory in kilobytes"));
    // The label first shows "measuring..." (or an earlier result); it is connected before
    // measuring starts so that the ready signal updates it.
    showProcessorSpeed();
    connect(&ProgramInfo::instance(), &ProgramInfo::processorSpeedReady, this,
            &TAboutForm::showProcessorSpeed);
    ProgramInfo::instance().startMeasuring();

    auto* bevel1 = new QFrame(Panel1_);
    bevel1->setFrameShape(QFrame::HLine);
    bevel1->setFrameShadow(QFrame::Sunken);
    layout->addWidget(bevel1);
    QLabel* notice = addLabel(layout, "Notice_Label", QStringLiteral("\u00A9 2026 Corvane"));
    QLabel* telephone = addLabel(layout, "Telephone_Label", QStringLiteral("Tel: +44 1632 960123"));
    QLabel* web = addLabel(layout, "Web_LinkLabel",
                           QStringLiteral("<a href=\"https://www.corvane.example/\">"
                                          "www.corvane.example</a>"));
    QLabel* mail = addLabel(layout, "EMail_LinkLabel",
                            QStringLiteral("<a href=\"mailto:support@corvane.example\">"
                                           "support@corvane.example</a>"));
    for (QLabel* link : {web, mail}) {
        link->setTextFormat(Qt::RichText);
        link->setOpenExternalLinks(true);
    }
    auto* bevel2 = new QFrame(Panel1_);
    bevel2->setFrameShape(QFrame::HLine);
    bevel2->setFrameShadow(QFrame::Sunken);
    layout->addWidget(bevel2);
    layout->addStretch(1);

    // Branding by the main window's caption: the standard edition shows its own logo; any other
    // edition shows no maker's lines, its version line 220 pixels from the top and, for the two
    // known other editions, their logo.
    Image_[1]->hide();
    Image_[2]->hide();
    brandedSpace->hide();
    // Each logo and the spacer is hidden first; only editions other than the standard one show
    // anything else.
    if (mainCaption != QString::fromLatin1(kApplicationTitle)) {
        for (QWidget* widget : {static_cast<QWidget*>(Image_[0]), static_cast<QWidget*>(notice),
                                static_cast<QWidget*>(telephone), static_cast<QWidget*>(web),
                                static_cast<QWidget*>(mail)}) {
            widget->hide();
        }
        Panel2_->hide();
        brandedSpace->show();
        // Panel2 is hidden here, so the spacer is the layout's first item. With a 1-pixel frame,
        // the 12-pixel margin and the 6-pixel spacing, it is 220 - 13 - 6 = 201 high, which puts
        // the version line's top at 220.
        const int top = panel->frameWidth() + layout->contentsMargins().top();
        brandedSpace->setFixedHeight(kBrandedVersionTop - top - layout->spacing());
        if (mainCaption == QString::fromLatin1(kFleetEditionCaption)) {
            Image_[1]->show();
        } else if (mainCaption == QString::fromLatin1(kTrackEditionCaption)) {
            Image_[2]->show();
        }
        // isVisibleTo is used because Panel2 is still hidden, so isVisible would be false even for
        // a shown logo.
        if (Image_[1]->isVisibleTo(Panel2_) || Image_[2]->isVisibleTo(Panel2_)) {
            // The edition's logo takes the place of the space above the version line.
            Panel2_->show();
            // Panel2 now sits above the spacer, adding its height and one more spacing; e.g. a
            // 112-high Panel2 leaves 201 - 6 - 112 = 83. The height is clamped at 0 when the logo
            // is taller.
            brandedSpace->setFixedHeight(std::max(
                0,
                kBrandedVersionTop - top - 2 * layout->spacing() - Panel2_->sizeHint().height()));
        }
    }

    PaintBox1_->lines = {QStringLiteral("CREDITS") + QString(20, QLatin1Char(' ')), mainCaption,
                         QString(30, QLatin1Char(' ')),
                         QStringLiteral("Written by the Velsetup team")};
    // The timer is made stopped with a 5 ms step; Image1MouseDown starts it, and setCreditsStepMs
    // can change the step.
    creditsTimer_ = new QTimer(this);
    creditsTimer_->setInterval(5);
    connect(creditsTimer_, &QTimer::timeout, this, &TAboutForm::creditsStep);
}

void TAboutForm::showProcessorSpeed() {
    const TVersionInfo& info = ProgramInfo::instance().Info();
    CPUSpeed_Label_->setText(
        WindowText("Processor Speed (Approx)") + QStringLiteral(": ") +
        (info.ProcessorSpeed.empty() ? WindowText("measuring...") : Q(info.ProcessorSpeed)));
}

bool TAboutForm::CreditsRunning() const {
    return creditsTimer_->isActive();
}

void TAboutForm::setCreditsStepMs(int milliseconds) {
    creditsTimer_->setInterval(milliseconds);
}

// A left click closes the form only while the credits are not scrolling; any other press goes to
// the base handler.
void TAboutForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !CreditsRunning()) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == Image_[0] || watched == Image_[1] || watched == Image_[2])) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The press is consumed only for a right click with Shift held; other presses on the logos
        // pass on.
        if (mouse->button() == Qt::RightButton && (mouse->modifiers() & Qt::ShiftModifier)) {
            Image1MouseDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A second trigger while the credits scroll is ignored.
void TAboutForm::Image1MouseDown() {
    if (CreditsRunning()) {
        return;
    }
    Panel1_->hide();
    creditsOffset_ = 0;
    // The end offset is chosen so that the last line has scrolled above the top: with a 16-pixel
    // line it is 385, and the last line, drawn at 300 + 4·16 = 364 less the offset, ends at -21.
    creditsEnd_ = 10 * PaintBox1_->fontMetrics().height() + 225;
    PaintBox1_->update();
    creditsTimer_->start();
}

// The offset is incremented before the test, so the panel comes back on the tick after the offset
// reaches creditsEnd_.
void TAboutForm::creditsStep() {
    if (++creditsOffset_ > creditsEnd_) {
        creditsTimer_->stop();
        Panel1_->show();
        return;
    }
    PaintBox1_->update();
}

// An existing form is reused with the caption it was built with; mainCaption only applies to a new
// form.
TAboutForm* ShowAbout(QWidget* owner, const QString& mainCaption) {
    TAboutForm* form = TAboutForm::Current();
    if (form == nullptr) {
        form = new TAboutForm(mainCaption, owner);
    }
    // adjustSize runs before centring, so the form's final width and height are used.
    form->adjustSize();
    // The owner's screen is used when there is one, else the primary screen; with neither, the
    // form is shown where it already is.
    QScreen* screen = owner != nullptr && owner->screen() != nullptr
                          ? owner->screen()
                          : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->geometry();
        form->move(area.left() + (area.width() - form->width()) / 2,
                   area.top() + (area.height() - form->height()) / 2);
    }
    form->show();
    form->raise();
    return form;
}

}  // namespace velsetup
