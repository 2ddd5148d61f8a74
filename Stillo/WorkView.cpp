/*
 * Drives the work form of a video-to-mosaic tool. It builds the form's controls from a template,
 * opens videos through CVideoGrabber, steps frames on a worker thread that feeds them to the
 * mosaic engine, and shows three pictures: the frame preview, the mosaic view and the results
 * preview. Frames flow from the grabber's buffers into m_mosaicer during worker passes. Each pass
 * posts a queued OnWorkerUpdate, which copies the preview and samples the canvas under the
 * worker's interface lock. The two threads share the grabber's atomics, m_runEnd, m_bUpdatePosted
 * and the global g_pMainFrame flags. Once a run is done, the resize box crops the canvas for
 * SaveResult.
 */
#include "WorkView.h"

#include "BtnST.h"
#include "Deinterlacing.h"
#include "ImageTrimDlg.h"
#include "OutputSettings.h"
#include "PictureSampling.h"
#include "ResizeBox.h"
#include "ScreenFormat.h"
#include "VideoGrabber.h"
#include "engine/canvas_mutex.h"
#include "engine/mosaic_params.h"
#include "platform/sys/sys.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/services.h"
#include "res/resource.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workview {

// The mosaic view and the results picture are sampled a row at a time by the sampler, so neither
// may be wider than its maximum; a larger width fails to compile rather than overrunning at run
// time.
static_assert(kMosaicW <= sampling::kMaxWidth && kResultsW <= sampling::kMaxWidth);

// The depth is turned into bytes and only an exact match with the 5-6-5 size picks it. A depth of
// 16 gives the 5-6-5 form, while 24 and 32 both fall to the 32-bit form.
int ScreenBytesPerPixel(int screenDepth) {
    return screenDepth / 8 == screen::kBytes565 ? screen::kBytes565 : screen::kBytes32;
}

// Turns trim percentages into an inclusive rectangle in preview pixels, with rows counted from the
// top. For 640 x 480, s = 275 / 640 and the scaled width is 275. A left trim of 10 gives 27.5,
// which becomes 27, and a right trim of 10 gives 275 - 27.5 - 1 = 246.5, which becomes 246.
Rect TrimOverlay(int width, int height, int top, int bottom, int left, int right) {
    const float s = CVideoGrabber::PreviewScale(width, height);
    Rect r;
    r.left = static_cast<int>(left * width * s * 0.01);
    r.right = static_cast<int>(width * s - right * width * s * 0.01 - 1);
    r.top = static_cast<int>(top * height * s * 0.01);
    r.bottom = static_cast<int>(height * s - bottom * height * s * 0.01 - 1);
    return r;
}

// Works in frame pixels. Rows are counted from the bottom here, so the bottom trim sets the first
// row and the top trim the last. Starts floor and ends ceil, so the window never takes a pixel a
// trim removes. For width 333 with left and right at 10, colStart = 33 and colEnd = 333 -
// ceil(33.3) - 1 = 298.
TrimWindow FrameTrimWindow(int width, int height, int top, int bottom, int left, int right) {
    // Integer floor and ceiling of percentage shares.
    auto ceilDiv = [](int a, int b) { return (a + b - 1) / b; };
    TrimWindow t;
    t.colStart = left * width / 100;
    t.colEnd = width - ceilDiv(right * width, 100) - 1;
    t.rowStart = bottom * height / 100;
    t.rowEnd = height - ceilDiv(top * height, 100) - 1;
    return t;
}

// Keeps the canvas point at the view's centre fixed while the zoom changes. The zoom is canvas
// pixels per view pixel, 13 minus the spin position, so positions 1..12 give 12..1. The centre is
// found at the old zoom, and the new scroll places it mid-view at the new zoom, never below 0.
ZoomResult ZoomAbout(int scrollX, int scrollY, float zoom, int spinPos) {
    const int cx = static_cast<int>((scrollX + kMosaicW / 2) * zoom);
    const int cy = static_cast<int>((scrollY + kMosaicH / 2) * zoom);
    ZoomResult r;
    r.zoom = static_cast<float>(13 - std::clamp(spinPos, 1, 12));
    r.scrollX = std::max(0, static_cast<int>((cx - kMosaicW / 2 * r.zoom) / r.zoom));
    r.scrollY = std::max(0, static_cast<int>((cy - kMosaicH / 2 * r.zoom) / r.zoom));
    return r;
}

// At most ten ticks, at whole tenths of endFrame. For 95 they fall at 0, 9, 19, 28, 38, 47, 57,
// 66, 76 and 85. With endFrame 0 only tick 0 is made: the step would be 0, so the break ends the
// loop. A negative endFrame gives no ticks.
std::vector<int> SliderTicks(int endFrame) {
    std::vector<int> ticks;
    float t = 0.0f;
    while (ticks.size() < 10 && t <= endFrame) {
        ticks.push_back(static_cast<int>(t));
        t += 0.1f * endFrame;
        if (endFrame <= 0) {
            break;
        }
    }
    return ticks;
}

// Doubles the step's size, capped by the frame count (at least 1). Backwards always gives a
// negative step. Otherwise the current direction is kept, so Play Faster during a rewind doubles
// the rewind. For example, step 3 with 5 frames gives min(5, 6) = 5, and step -4 forwards gives
// -8.
int FasterStep(int step, int frameCount, bool backwards) {
    const int cap = std::max(1, frameCount);
    const int magnitude = std::min(cap, 2 * std::max(1, std::abs(step)));
    if (backwards) {
        return -magnitude;
    }
    return step < 0 ? -magnitude : magnitude;
}

// Maps an errno value to a short message. Related codes share one text, 0 reads as unknown, and
// any other code falls back to the C library's own text in the local encoding.
QString WriteFailureCause(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Disk full");
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied");
    case EROFS:
        return QStringLiteral("Read-only file system");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Folder missing");
    case 0:
        return QStringLiteral("Cause unknown");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// When reading, a missing path means the file itself, not its folder; every other cause shares the
// write texts.
QString ReadFailureCause(int error) {
    if (error == ENOENT || error == ENOTDIR) {
        return QStringLiteral("No such file");
    }
    return WriteFailureCause(error);
}

// Tells why a path cannot be used as a video file: an errno value, EISDIR for a folder, or 0 when
// it opens as a file. O_CLOEXEC keeps the short-lived descriptor out of any child process.
int UnreadableCause(const char* path) {
    // Not held up by a pipe that has no writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // An open that fails without setting errno still reports a cause, so the caller never
        // mistakes the failure for 0.
        return errno != 0 ? errno : EIO;
    }
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return folder ? EISDIR : 0;
}

// The scale is canvas pixels per preview pixel, the larger of the two ratios, so the whole canvas
// fits. Its shorter side is centred vertically. A canvas exactly as wide as the preview and half
// as tall gives sx = 1, sy = 0.5, scale 1 and a yOffset of a quarter of the preview's height. An
// empty canvas gives scale 0, which callers treat as nothing to draw.
ResultsFit FitResults(int nCols, int nRows) {
    ResultsFit f{0.0f, 0};
    if (nCols <= 0 || nRows <= 0) {
        return f;
    }
    const float sx = nCols * (1.0f / kResultsW);
    const float sy = nRows * (1.0f / kResultsH);
    f.scale = sx > sy ? sx : sy;
    const float off = (kResultsH - nRows / f.scale) * 0.5f;
    f.yOffset = off > 0 ? static_cast<int>(off) : 0;
    return f;
}

} // namespace workview

using namespace workview;

namespace {

// Appended under the probe failure and the frame-limit messages.
const QString kWebLine = QStringLiteral("http://www.stillo.com");

// The trim and viewport rectangles; drawn with the same primitives as the crop box, which
// write either screen form directly.
constexpr ui::COLORREF kOverlayYellow = ui::RGB(255, 255, 0);

// The bytes a pixel of one of the form's pictures takes: its own storage decides, so a write
// can never disagree with it.
inline int PictureBytesPerPixel(const QImage& img) {
    return img.format() == QImage::Format_RGB16 ? screen::kBytes565 : screen::kBytes32;
}

// A picture's pixels as lines to sample into.
sampling::Lines PictureLines(QImage& img) {
    return {img.bits(), img.bytesPerLine(), img.width(), img.height(), PictureBytesPerPixel(img)};
}

// The canvas as the engine stores it (no canvas yet: no rows).
sampling::Canvas CanvasOf(const MOSAIC_PARAMS& c) {
    // Falls back to 3 bytes a pixel while the engine has not set one.
    return {CurrentCanvasRows(c), c.nRows, c.nCols, c.nBytesPerPixel > 0 ? c.nBytesPerPixel : 3};
}

// Shorthand for one control of the template; captions are plain Latin-1 text.
ui::ControlDesc C(ui::ControlKind k, int id, const char* caption, int x, int y, int cx, int cy,
                  unsigned style = 0) {
    return ui::ControlDesc{k, id, QString::fromLatin1(caption), x, y, cx, cy, style};
}

} // namespace

// Positions and sizes are in dialog units. The ids tie each control to the lookups in the
// constructor. WS_GROUP starts a new radio group, so Edges/Regions and Thick/Thin are separate
// exclusive pairs.
ui::DialogTemplate CWorkView::Template() {
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.id = IDD_STILLO_FORM;
    t.cx = 673;
    t.cy = 419;
    const int S = ui::ID_STATIC;
    t.controls = {
        C(K::GroupBox, S, "Video File", 7, 3, 170, 50),
        C(K::GroupBox, S, "Video Frame", 188, 3, 221, 147),
        C(K::GroupBox, S, "Results Preview", 412, 3, 254, 103),
        C(K::GroupBox, S, "Video Controls", 187, 150, 221, 54),
        C(K::GroupBox, S, "Stillo Preview", 7, 204, 659, 208),
        C(K::GroupBox, S, "Frame Selections", 7, 58, 169, 143),
        C(K::GroupBox, S, "Stillo Controls", 515, 107, 151, 95),
        C(K::GroupBox, S, "Mode", 525, 156, 61, 42),
        C(K::GroupBox, S, "Brush", 595, 156, 61, 42),
        C(K::Label, S, "Input Filename", 12, 26, 47, 8),
        C(K::Label, S, "Current Frame", 14, 84, 45, 8),
        C(K::Label, S, "Start Frame", 14, 112, 37, 8),
        C(K::Label, S, "End Frame", 14, 141, 35, 8),
        C(K::Label, S, "Frame Step", 536, 125, 37, 8),
        C(K::Label, S, "Zoom", 421, 192, 19, 8),
        C(K::Edit, IDC_FILENAME, "", 68, 24, 103, 14),
        C(K::Edit, IDC_CURRENT_FRAME, "", 67, 82, 40, 14),
        C(K::Edit, IDC_START_FRAME, "", 67, 110, 40, 14),
        C(K::Edit, IDC_END_FRAME, "", 67, 138, 40, 14),
        C(K::PushButton, IDC_SET_START, "Set Frame", 112, 110, 50, 14),
        C(K::PushButton, IDC_SET_END, "Set Frame", 112, 139, 50, 14),
        C(K::PushButton, IDC_SNAPIT, "Snap It", 24, 172, 62, 16),
        C(K::PushButton, IDC_STOP, "Stop", 100, 172, 62, 16),
        C(K::Picture, IDC_FRAME_PICTURE, "", 207, 11, 20, 20),
        C(K::Picture, IDC_RESULTS_PICTURE, "", 417, 14, 20, 20),
        C(K::Picture, IDC_MOSAIC_PICTURE, "", 16, 216, 15, 13),
        C(K::Edit, IDC_FRAME_STEP, "", 579, 122, 22, 14),
        C(K::UpDown, IDC_STEP_SPIN, "Spin1", 600, 122, 11, 14),
        C(K::AutoRadio, IDC_EDGES, "Edges", 534, 168, 36, 10, ui::WS_GROUP),
        C(K::AutoRadio, IDC_REGIONS, "Regions", 534, 182, 42, 10),
        C(K::Trackbar, IDC_FRAME_SLIDER, "Slider1", 191, 177, 212, 24),
        C(K::PushButton, IDC_PAUSE, "", 285, 161, 23, 14, ui::NO_TABSTOP),
        C(K::PushButton, IDC_STEP_FORWARDS, "", 316, 161, 23, 14),
        C(K::PushButton, IDC_STEP_BACKWARDS, "", 254, 161, 23, 14),
        C(K::PushButton, IDC_PLAY_BACKWARDS, "", 223, 161, 23, 14),
        C(K::PushButton, IDC_PLAY, "", 347, 161, 23, 14),
        C(K::PushButton, IDC_PLAY_FASTER, "", 379, 161, 23, 14),
        C(K::PushButton, IDC_REWIND_FASTER, "", 192, 161, 23, 14),
        C(K::PushButton, IDC_LOGO, "", 416, 112, 93, 70, ui::WS_DISABLED),
        C(K::VScroll, IDC_MOSAIC_VSCROLL, "", 656, 208, 10, 192),
        C(K::HScroll, IDC_MOSAIC_HSCROLL, "", 7, 401, 648, 11),
        C(K::UpDown, IDC_ZOOM_SPIN, "Spin2", 447, 189, 10, 14),
        C(K::Edit, IDC_ZOOM, "", 457, 189, 40, 14),
        C(K::PushButton, IDC_HIDDEN_CANCEL, "Button1", 142, 321, 50, 14,
          ui::WS_HIDDEN | ui::WS_DISABLED),
        C(K::AutoCheck, IDC_BLEND, "Blend", 536, 141, 34, 10),
        C(K::AutoRadio, IDC_THICK, "Thick", 606, 168, 34, 10, ui::WS_GROUP),
        C(K::AutoRadio, IDC_THIN, "Thin", 606, 182, 30, 10),
    };
    return t;
}

// With no shared main-frame state yet, the form uses its own, so g_pMainFrame is never null after
// this; the destructor clears it only when it is that own state. m_fnExit is a member so the
// probe's exit can be replaced.
CWorkView::CWorkView(QWidget* pParent) : QWidget(pParent) {
    if (!g_pMainFrame) {
        g_pMainFrame = &m_ownState;
    }
    m_fnExit = [](int code) { std::exit(code); };
    ui::BuildControls(this, Template(),
                      CBtnST::Factory({IDC_SNAPIT, IDC_STOP, IDC_PAUSE, IDC_STEP_FORWARDS,
                                       IDC_STEP_BACKWARDS, IDC_PLAY_BACKWARDS, IDC_PLAY,
                                       IDC_PLAY_FASTER, IDC_REWIND_FASTER, IDC_LOGO}));
    // Only the ids given to the CBtnST factory are built as that class; for any other id the cast
    // yields null.
    auto btn = [this](int id) { return dynamic_cast<CBtnST*>(ui::FindControl(this, id)); };
    m_editFileName = ui::FindControlAs<QLineEdit>(this, IDC_FILENAME);
    m_editCurrentFrame = ui::FindControlAs<QLineEdit>(this, IDC_CURRENT_FRAME);
    m_radEdges = ui::FindControlAs<QRadioButton>(this, IDC_EDGES);
    m_radRegions = ui::FindControlAs<QRadioButton>(this, IDC_REGIONS);
    m_radThick = ui::FindControlAs<QRadioButton>(this, IDC_THICK);
    m_radThin = ui::FindControlAs<QRadioButton>(this, IDC_THIN);
    m_chkBlend = ui::FindControlAs<QCheckBox>(this, IDC_BLEND);
    m_btnSetStart = ui::FindControlAs<QPushButton>(this, IDC_SET_START);
    m_btnSetEnd = ui::FindControlAs<QPushButton>(this, IDC_SET_END);
    m_btnSnapIt = btn(IDC_SNAPIT);
    m_btnStop = btn(IDC_STOP);
    m_btnPause = btn(IDC_PAUSE);
    m_btnPlay = btn(IDC_PLAY);
    m_btnPlayBackwards = btn(IDC_PLAY_BACKWARDS);
    m_btnPlayFaster = btn(IDC_PLAY_FASTER);
    m_btnRewindFaster = btn(IDC_REWIND_FASTER);
    m_btnStepForwards = btn(IDC_STEP_FORWARDS);
    m_btnStepBackwards = btn(IDC_STEP_BACKWARDS);
    m_btnLogo = btn(IDC_LOGO);
    m_spinStep = ui::FindControlAs<ui::UpDown>(this, IDC_STEP_SPIN);
    m_spinZoom = ui::FindControlAs<ui::UpDown>(this, IDC_ZOOM_SPIN);
    m_scrollH = ui::FindControlAs<QScrollBar>(this, IDC_MOSAIC_HSCROLL);
    m_scrollV = ui::FindControlAs<QScrollBar>(this, IDC_MOSAIC_VSCROLL);
    m_sliderFrame = ui::FindControlAs<ui::Trackbar>(this, IDC_FRAME_SLIDER);
    m_picFrame = ui::FindControlAs<ui::PictureControl>(this, IDC_FRAME_PICTURE);
    m_picMosaic = ui::FindControlAs<ui::PictureControl>(this, IDC_MOSAIC_PICTURE);
    m_picResults = ui::FindControlAs<ui::PictureControl>(this, IDC_RESULTS_PICTURE);

    // Skips a null button. The controls connected below it, and the scroll bars, are used without
    // a check and must exist in the template.
    auto onClick = [this](QPushButton* b, void (CWorkView::*fn)()) {
        if (b) {
            connect(b, &QPushButton::clicked, this, [this, fn] { (this->*fn)(); });
        }
    };
    onClick(m_btnRewindFaster, &CWorkView::OnRewindFaster);
    onClick(m_btnPlayBackwards, &CWorkView::OnPlayBackwards);
    onClick(m_btnStepBackwards, &CWorkView::OnStepBackwards);
    onClick(m_btnPause, &CWorkView::OnPause);
    onClick(m_btnStepForwards, &CWorkView::OnStepForwards);
    onClick(m_btnPlay, &CWorkView::OnPlay);
    onClick(m_btnPlayFaster, &CWorkView::OnPlayFaster);
    onClick(m_btnSetStart, &CWorkView::OnSetStartFrame);
    onClick(m_btnSetEnd, &CWorkView::OnSetEndFrame);
    onClick(m_btnSnapIt, &CWorkView::OnSnapIt);
    onClick(m_btnStop, &CWorkView::OnStop);
    connect(m_radEdges, &QRadioButton::clicked, this, [this] { OnEdges(); });
    connect(m_radRegions, &QRadioButton::clicked, this, [this] { OnRegions(); });
    connect(m_radThick, &QRadioButton::clicked, this, [this] { OnThick(); });
    connect(m_radThin, &QRadioButton::clicked, this, [this] { OnThin(); });
    connect(m_chkBlend, &QCheckBox::clicked, this, [this] { OnBlend(); });
    connect(m_sliderFrame, &QSlider::valueChanged, this, [this](int v) { OnSliderMoved(v); });
    connect(m_spinZoom, &ui::UpDown::Scrolled, this, [this](int p) { OnZoomSpin(p); });
    connect(m_spinStep, &ui::UpDown::Scrolled, this, [this](int p) { OnStepSpin(p); });
    connect(m_scrollH, &QScrollBar::valueChanged, this, [this](int v) { OnScrollH(v); });
    connect(m_scrollV, &QScrollBar::valueChanged, this, [this](int v) { OnScrollV(v); });
    m_scrollH->setSingleStep(1);
    m_scrollH->setPageStep(5);
    m_scrollV->setSingleStep(1);
    m_scrollV->setPageStep(5);
    // The mosaic picture passes its mouse input through to the form.
    setMouseTracking(true);
    m_picMosaic->setMouseTracking(true);
    // The form's own mouse events go to eventFilter, which runs the crop box.
    installEventFilter(this);
    // The crop box's cursors show on the form, the widget under the pointer over the picture.
    ui::SetCursorTarget(this);
    ui::SetCursor(ui::CursorKind::Arrow);
}

CWorkView::~CWorkView() {
    // The worker's passes call into the grabber and the engine, so it must end before either is
    // torn down.
    StopWorker();
    // The source goes before the buffers it borrows.
    m_pGrabber.reset();
    if (g_pMainFrame == &m_ownState) {
        g_pMainFrame = nullptr;
    }
}

void CWorkView::StopWorker() {
    m_worker.Stop();
}

void CWorkView::SetEditInt(int id, int value) {
    if (auto* e = ui::FindControlAs<QLineEdit>(this, id)) {
        e->setText(QString::number(value));
    }
}

void CWorkView::ShowPicture(ui::PictureControl* pic, const QImage& img) {
    if (pic) {
        pic->SetBitmap(img);
    }
}

// The order matters. MakePictures fixes the screen's bytes per pixel that MakeVideoSource hands to
// the grabber. The dialogs must exist before ProbeVideo reads the deinterlace setting. The probe
// comes last because on failure it stops the worker and exits. Returns false only when the probe
// failed.
bool CWorkView::OnInitDialog() {
    m_bMosaicDone = 0;
    m_strInstallFolder = QString::fromStdString(sys::InstallFolder());
    SetUpRunControls();
    SetUpImageButtons();
    MakePictures();
    MakeVideoSource();
    SetUpViewsAndDialogs();
    StartWorker();
    return ProbeVideo();
}

void CWorkView::SetUpRunControls() {
    m_radEdges->setChecked(false);
    m_radRegions->setChecked(true);
    m_chkBlend->setChecked(false);
    // The brush radios follow the engine's own setting rather than a fixed default.
    m_radThick->setChecked(m_mosaicer.GetThickBrush() != 0);
    m_radThin->setChecked(m_mosaicer.GetThickBrush() == 0);
    m_spinZoom->SetRange(1, 12);
    // Position 12 is zoom 1 under ZoomAbout's 13 - position.
    m_spinZoom->SetPos(12);
    m_spinStep->SetRange(1, 12);
    m_spinStep->SetPos(1);
}

// Pairs each image button with its pressed and released icons and its tooltip. The tooltip ids are
// used directly as text.
void CWorkView::SetUpImageButtons() {
    struct Icons {
        CBtnST* b;
        int in, out;
        const char* tip;
    } icons[] = {
        {m_btnSnapIt, IDI_SNAPIT_IN, IDI_SNAPIT_OUT, IDS_TIP_SNAPIT},
        {m_btnStop, IDI_STOP_IN, IDI_STOP_OUT, IDS_TIP_STOP},
        {m_btnPause, IDI_PAUSE_IN, IDI_PAUSE_OUT, IDS_TIP_PAUSE},
        {m_btnPlay, IDI_PLAY_IN, IDI_PLAY_OUT, IDS_TIP_PLAY},
        {m_btnPlayBackwards, IDI_PLAYBACK_IN, IDI_PLAYBACK_OUT, IDS_TIP_PLAYBACK},
        {m_btnPlayFaster, IDI_PLAYFAST_IN, IDI_PLAYFAST_OUT, IDS_TIP_PLAYFAST},
        {m_btnRewindFaster, IDI_REWINDFAST_IN, IDI_REWINDFAST_OUT, IDS_TIP_REWINDFAST},
        {m_btnStepForwards, IDI_STEPFWD_IN, IDI_STEPFWD_OUT, IDS_TIP_STEPFWD},
        {m_btnStepBackwards, IDI_STEPBACK_IN, IDI_STEPBACK_OUT, IDS_TIP_STEPBACK},
    };
    for (const auto& i : icons) {
        i.b->SetIcon(i.in, i.out);
        i.b->SetTooltipText(QString::fromLatin1(i.tip), true);
    }
    m_btnSnapIt->SetFlat(false, true);
    m_btnStop->SetFlat(false, true);
}

void CWorkView::MakePictures() {
    // The pictures take the screen's form: 16-bit 5-6-5 on a 16-bit screen, 32-bit otherwise.
    if (m_nForcedBytesPerPixel == screen::kBytes565 || m_nForcedBytesPerPixel == screen::kBytes32) {
        m_nScreenBytesPerPixel = m_nForcedBytesPerPixel;
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // With no primary screen, a 32-bit screen is assumed.
        m_nScreenBytesPerPixel = ScreenBytesPerPixel(screen ? screen->depth() : 32);
    }
    const QImage::Format form =
        m_nScreenBytesPerPixel == screen::kBytes565 ? QImage::Format_RGB16 : QImage::Format_RGB32;
    m_bmpFrameWork = QImage(screen::kPreviewWidth, screen::kPreviewHeight, form);
    m_bmpMosaicWork = QImage(kMosaicW, kMosaicH, form);
    m_bmpResultsWork = QImage(kResultsW, kResultsH, form);
    for (QImage* img : {&m_bmpFrameWork, &m_bmpMosaicWork, &m_bmpResultsWork}) {
        img->fill(Qt::black);
    }
    // Each picture has a work image holding the sampled pixels and a shown copy that overlays are
    // drawn on, so overlays never build up in the work image.
    m_bmpFrameShown = m_bmpFrameWork.copy();
    m_bmpMosaicShown = m_bmpMosaicWork.copy();
    m_bmpResultsShown = m_bmpResultsWork.copy();
    ShowPicture(m_picFrame, m_bmpFrameShown);
    ShowPicture(m_picMosaic, m_bmpMosaicShown);
    ShowPicture(m_picResults, m_bmpResultsShown);
}

void CWorkView::MakeVideoSource() {
    // Runs once; a second call keeps the existing source and its buffers.
    if (m_pGrabber) {
        return;
    }
    m_previewBuffer.assign(framebuffer::kLentBytes, 0);
    m_frameBuffer.assign(framebuffer::kLentBytes, 0);
    // The source replaces a buffer that is too small for a video with storage of its own.
    m_pGrabber = std::make_unique<CVideoGrabber>(m_previewBuffer.data(), m_frameBuffer.data(),
                                                 m_nScreenBytesPerPixel, m_previewBuffer.size(),
                                                 m_frameBuffer.size());
}

void CWorkView::SetUpViewsAndDialogs() {
    m_btnStop->setDown(false);
    // Stop stays disabled until a run starts, and SetScrollBars(0, 0) leaves both bars with an
    // empty range until there is a canvas.
    m_btnStop->setEnabled(false);
    SetScrollBars(0, 0);

    // The trim and output dialogs call back to redraw the view their settings change. They are
    // created with the form as parent and held by raw pointer.
    m_pImageTrimDlg = new CImageTrimDlg(this, [this] { RedrawFramePreview(); });
    m_pOutputSettings = new COutputSettings(this, [this] { RedrawMosaicView(); });
    m_pDeinterlacing = new CDeinterlacing(this);

    ShowZoom();
    SetEditInt(IDC_FRAME_STEP, m_nFrameStep);
    RedrawFramePreview();
    m_pResizeBox = std::make_unique<CResizeBox>();
}

void CWorkView::StartWorker() {
    // In order, the callbacks tell the worker whether the program is running, whether a frame is
    // due, whether a run is on, what one pass does, and what follows a pass. Here what follows is
    // a queued update of the form plus an optional hook.
    m_worker.Start({
        [] { return g_pMainFrame && g_pMainFrame->m_bRunning; },
        [this] { return FrameDue(); },
        [this] { return m_bSnapping != 0; },
        [this] { return WorkerPass(); },
        [this](CWorkerThread::Pass) {
            PostUpdate();
            if (m_fnAfterFrame) {
                m_fnAfterFrame();
            }
        },
    });
}

bool CWorkView::ProbeVideo() {
    // A video in the install folder tests that frames can be grabbed at all. The path is joined
    // without a separator, so the folder string must end in one.
    const QString probe = m_strInstallFolder + QStringLiteral("vantor.AVI");
    if (!LoadVideo(probe, probe)) {
        ui::MessageBox(this,
                       QStringLiteral("Try Installing DirectX 9.0 Redistributeable\n") + kWebLine,
                       QStringLiteral("Error"), ui::MsgIcon::None);
        StopWorker();
        // Exits with status 1 through m_fnExit after stopping the worker, so no pass runs during
        // shutdown.
        m_fnExit(1);
        return false;
    }
    // The probe video stays open, but it is shown with a blank name and marked as not loaded, so
    // no transport, slider or run acts on it.
    m_editFileName->setText(QStringLiteral(" "));
    g_pMainFrame->m_bVideoLoaded = 0;
    return true;
}

void CWorkView::ShowZoom() {
    // Shows view pixels per canvas pixel: zoom 1 shows 1.00 and zoom 4 shows 0.25.
    ui::FindControlAs<QLineEdit>(this, IDC_ZOOM)
        ->setText(QString::asprintf("%.02f", 1.0 / m_fZoom));
}

// The callbacks the main frame uses to reach the form. settingsDialog returns null for any id
// other than the three dialogs.
WorkViewLink CWorkView::Link() {
    WorkViewLink link;
    link.isSnapping = [this] { return m_bSnapping != 0; };
    link.canvasExists = [this] { return CanvasExists(); };
    link.loadVideo = [this](const QString& path, const QString& name) {
        return LoadVideo(path, name) != 0;
    };
    link.saveResult = [this] { SaveResult(); };
    link.stopWorker = [this] {
        // The run flag is cleared before the worker stops, so no pass treats the interrupted run
        // as still on.
        m_bSnapping = 0;
        StopWorker();
    };
    link.settingsDialog = [this](int id) -> ui::Dialog* {
        switch (id) {
        case IDD_IMAGE_TRIM:
            return m_pImageTrimDlg;
        case IDD_DEINTERLACING:
            return m_pDeinterlacing;
        case IDD_OUTPUT_SETTINGS:
            return m_pOutputSettings;
        default:
            return nullptr;
        }
    };
    link.showLogo = [this] { ShowLogo(); };
    return link;
}

bool CWorkView::CanvasExists() const {
    // A canvas exists once either of the engine's two row sets is current.
    return m_mosaicer.m_canvas.bRowsACurrent != 0 || m_mosaicer.m_canvas.bRowsBCurrent != 0;
}

void CWorkView::ShowLogo() {
    if (m_btnLogo) {
        m_btnLogo->m_bDisabledLook = 0;
        m_btnLogo->SetBitmaps(IDB_LOGO, LOGO_TRANSPARENT_COLOR);
        m_btnLogo->DrawTransparent(false);
    }
}

int CWorkView::LoadVideo(const QString& path, const QString& fileName) {
    // Held for the whole open, so no worker pass grabs from a graph being replaced.
    auto lock = m_worker.InterfaceLock();
    // The source opens the new file beside the one it has and lets that go only once the new
    // one is usable; the form likewise changes nothing before then, so a file that cannot be
    // used leaves the video shown before loaded, picture, name, range and position as they were.
    const QByteArray local = path.toLocal8Bit();
    int width = 0, height = 0;
    // The deinterlace setting is passed as the half-size mode; with no deinterlacing dialog yet,
    // full size is used.
    const int count = m_pGrabber->Open(local.constData(), &width, &height, 1,
                                       m_pDeinterlacing ? m_pDeinterlacing->m_nDeinterlace : 0);
    if (count <= 0) {
        // The box comes once the pass lock is given back: the worker would otherwise wait for
        // as long as it stays open.
        lock.unlock();
        QString text = QStringLiteral("Invalid Media File or Can Not Sample Grab From This Format");
        // A file that cannot be read is not called broken without saying why.
        if (const int cause = UnreadableCause(local.constData()); cause != 0) {
            text += QStringLiteral("\n") + ReadFailureCause(cause);
        }
        ui::MessageBox(this, text, QStringLiteral("Error"), ui::MsgIcon::Exclamation);
        return 0;
    }
    m_nVideoWidth = width;
    m_nVideoHeight = height;
    m_editFileName->setText(fileName);
    // Nothing plays on from the old file's frame numbers.
    m_pGrabber->m_bPlaying = 0;
    std::fill(m_previewBuffer.begin(), m_previewBuffer.end(), 0);
    std::fill(m_frameBuffer.begin(), m_frameBuffer.end(), 0);
    // A source whose frames outgrew the lent frame buffer writes into storage of its own: that
    // goes too, or the last video's frame would stay in it.
    std::fill_n(m_pGrabber->FrameBuffer(), m_pGrabber->FrameBufferBytes(), 0);
    // The chosen range covers frames 1 to count - 1. For a count of 100 that is 1..99, and the
    // slider spans the same range.
    m_pGrabber->m_nStartFrame = 1;
    m_pGrabber->m_nEndFrame = count - 1;
    // Only the preview is grabbed here (bDoFullFrame 0); the frame buffer is filled when the
    // slider moves or a run steps.
    GrabShown(1, 0);
    g_pMainFrame->m_bVideoLoaded = 1;
    SetSliderRange(count - 1);
    {
        // The slider is set without signals, so OnSliderMoved does not grab frame 1 a second time.
        QSignalBlocker block(m_sliderFrame);
        m_sliderFrame->setValue(1);
    }
    UpdateFrameDisplay();
    return 1;
}

// Shows frame in the preview. For example, a file announcing 100 frames that ends after 80 fails
// at frame 95; the failed grab lowers the count to 80, so frame 79 is tried. When both grabs fail,
// the current-frame number is put back to match the picture still shown.
void CWorkView::GrabShown(int frame, int bDoFullFrame) {
    const int shown = m_pGrabber->m_nCurrentFrame;
    const float scale = CVideoGrabber::PreviewScale(m_nVideoWidth, m_nVideoHeight);
    if (m_pGrabber->GrabFrame(frame, scale, 1, bDoFullFrame)) {
        return;
    }
    // A file that ends before the frame: the failed grab lowered the count to the real one.
    const int last = m_pGrabber->FrameCount() - 1;
    // The retry is skipped when the count is unknown, or when the last frame is the one that just
    // failed.
    if (last >= 0 && last != frame && m_pGrabber->GrabFrame(last, scale, 1, bDoFullFrame)) {
        return;
    }
    // Nothing came: the picture is still the one shown before.
    m_pGrabber->m_nCurrentFrame = shown;
}

void CWorkView::SetSliderRange(int endFrame) {
    QSignalBlocker block(m_sliderFrame);
    // A file of one frame has only frame 0 to show.
    const int first = endFrame > 0 ? 1 : 0;
    m_sliderFrame->setRange(first, std::max(first, endFrame));
    m_sliderFrame->ClearTics();
    for (int t : SliderTicks(endFrame)) {
        m_sliderFrame->SetTic(t);
    }
}

void CWorkView::TakeRealFrameCount() {
    // The source lowers its count when the file ends before the count its header announced:
    // the range, the chosen frames and the slider follow it.
    const int count = m_pGrabber->FrameCount();
    // Acts only when the slider still reaches past the real last frame, that is, after the source
    // lowered its count. With no count or no video loaded, nothing changes.
    if (count <= 0 || !g_pMainFrame->m_bVideoLoaded || m_sliderFrame->maximum() <= count - 1) {
        return;
    }
    // The chosen frames are only ever pulled down. For a slider up to 99 and a count lowered to
    // 80, an end of 95 becomes 79 and a start of 10 stays 10.
    m_pGrabber->m_nEndFrame = std::min<int>(m_pGrabber->m_nEndFrame, count - 1);
    m_pGrabber->m_nStartFrame = std::min<int>(m_pGrabber->m_nStartFrame, count - 1);
    SetSliderRange(count - 1);
}

void CWorkView::EnableControls(bool bEnable) {
    // Snap It and Stop are left out: StartRun and FinishMosaic set their state and look
    // themselves. Every listed control must exist.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_btnPause, m_btnPlay, m_btnPlayBackwards, m_btnPlayFaster, m_btnRewindFaster,
             m_btnStepBackwards, m_btnStepForwards, m_sliderFrame, m_spinStep, m_btnSetStart,
             m_btnSetEnd, m_radEdges, m_radRegions, m_chkBlend, m_radThick, m_radThin}) {
        w->setEnabled(bEnable);
    }
}

// ---- transport -------------------------------------------------------------------------------

namespace {

// What each transport button does: the playing flag it leaves, the step it sets (a faster one
// doubles the step before, in its direction) and whether it steps to a frame at once.
struct TransportButton {
    int id;
    int playing;
    int step;
    bool faster;
    bool stepNow;
};
// Pressing Play Faster repeatedly goes 1, 2, 4, 8 and so on, up to the frame count. A Step sets
// step ±1 and moves one frame at once, while Pause only stops play and leaves the frame where it
// is.
constexpr TransportButton kTransport[] = {
    {IDC_REWIND_FASTER, 1, -1, true, false},  {IDC_PLAY_BACKWARDS, 1, -1, false, false},
    {IDC_STEP_BACKWARDS, 0, -1, false, true}, {IDC_PAUSE, 0, 1, false, false},
    {IDC_STEP_FORWARDS, 0, 1, false, true},   {IDC_PLAY, 1, 1, false, false},
    {IDC_PLAY_FASTER, 1, 1, true, false},
};

} // namespace

void CWorkView::Transport(int buttonId) {
    // An unknown button, or no loaded video, does nothing.
    const auto* t = std::find_if(std::begin(kTransport), std::end(kTransport),
                                 [buttonId](const TransportButton& b) { return b.id == buttonId; });
    if (t == std::end(kTransport) || !g_pMainFrame->m_bVideoLoaded) {
        return;
    }
    // A step grabs a frame on this thread: never beside a pass of the worker.
    std::unique_lock<std::mutex> lock;
    // Play and pause only set the atomics the worker reads, so they need no lock.
    if (t->stepNow) {
        lock = m_worker.InterfaceLock();
    }
    m_pGrabber->m_bPlaying = t->playing;
    // A faster button doubles the step the source already has, in the button's direction.
    m_pGrabber->m_nStep =
        t->faster ? FasterStep(m_pGrabber->m_nStep, m_pGrabber->FrameCount(), t->step < 0)
                  : t->step;
    if (t->stepNow) {
        m_pGrabber->StepFrame();
        UpdateFrameDisplay();
    }
}

void CWorkView::OnRewindFaster() {
    Transport(IDC_REWIND_FASTER);
}
void CWorkView::OnPlayBackwards() {
    Transport(IDC_PLAY_BACKWARDS);
}
void CWorkView::OnStepBackwards() {
    Transport(IDC_STEP_BACKWARDS);
}
void CWorkView::OnPause() {
    Transport(IDC_PAUSE);
}
void CWorkView::OnStepForwards() {
    Transport(IDC_STEP_FORWARDS);
}
void CWorkView::OnPlay() {
    Transport(IDC_PLAY);
}
void CWorkView::OnPlayFaster() {
    Transport(IDC_PLAY_FASTER);
}

void CWorkView::OnSetStartFrame() {
    // The order of start and end is not checked here; StartRun refuses a run whose start is not
    // below its end.
    m_pGrabber->m_nStartFrame = m_pGrabber->m_nCurrentFrame.load();
    SetEditInt(IDC_START_FRAME, m_pGrabber->m_nStartFrame);
}
void CWorkView::OnSetEndFrame() {
    m_pGrabber->m_nEndFrame = m_pGrabber->m_nCurrentFrame.load();
    SetEditInt(IDC_END_FRAME, m_pGrabber->m_nEndFrame);
}

void CWorkView::OnEdges() {
    m_radEdges->setChecked(true);
    m_radRegions->setChecked(false);
    m_mosaicer.SetFeatureMode(kFeatureEdges);
}
void CWorkView::OnRegions() {
    m_radRegions->setChecked(true);
    m_radEdges->setChecked(false);
    m_mosaicer.SetFeatureMode(kFeatureRegions);
}
void CWorkView::OnBlend() {
    // Flips the engine's blend between 0 and 1; the box then shows the engine's state rather than
    // the click's.
    m_mosaicer.SetBlend(1 - m_mosaicer.GetBlend());
    m_chkBlend->setChecked(m_mosaicer.GetBlend() != 0);
}
void CWorkView::OnThick() {
    m_mosaicer.SetThickBrush(1);
    m_radThick->setChecked(true);
    m_radThin->setChecked(false);
}
void CWorkView::OnThin() {
    m_mosaicer.SetThickBrush(0);
    m_radThick->setChecked(false);
    m_radThin->setChecked(true);
}

void CWorkView::OnClose() {
    // Clears the running flag that the worker's first callback reads.
    g_pMainFrame->m_bRunning = 0;
}
void CWorkView::closeEvent(QCloseEvent* event) {
    OnClose();
    StopWorker();
    QWidget::closeEvent(event);
}

void CWorkView::OnSliderMoved(int position) {
    if (!g_pMainFrame->m_bVideoLoaded) {
        return;
    }
    auto lock = m_worker.InterfaceLock();
    // Moving the slider stops play and returns to single steps.
    m_pGrabber->m_bPlaying = 0;
    m_pGrabber->m_nStep = 1;
    // The frame at the slider's own position, not the one after it.
    GrabShown(position, 1);
    UpdateFrameDisplay();
}

void CWorkView::OnZoomSpin(int position) {
    const ZoomResult r = ZoomAbout(m_nScrollX, m_nScrollY, m_fZoom, position);
    m_fZoom = r.zoom;
    ShowZoom();
    m_nScrollX = r.scrollX;
    m_nScrollY = r.scrollY;
    RenderMosaicView(m_nScrollX, m_nScrollY, m_fZoom);
    // The results picture is not resampled here; only its viewport outline moves.
    RedrawResultsPreview();
}

void CWorkView::OnStepSpin(int position) {
    // Only recorded: StartRun copies it into the source's step when a run begins.
    m_nFrameStep = position;
    SetEditInt(IDC_FRAME_STEP, position);
}

void CWorkView::OnScrollH(int position) {
    m_nScrollX = position;
    RenderMosaicView(m_nScrollX, m_nScrollY, m_fZoom);
    RedrawResultsPreview();
}
void CWorkView::OnScrollV(int position) {
    m_nScrollY = position;
    RenderMosaicView(m_nScrollX, m_nScrollY, m_fZoom);
    RedrawResultsPreview();
}

// ---- the run ---------------------------------------------------------------------------------

void CWorkView::OnSnapIt() {
    if (!g_pMainFrame->m_bVideoLoaded) {
        ui::MessageBox(this, QStringLiteral("Source Video Required"), QStringLiteral("Info"));
        return;
    }
    // The refusals are shown once the pass lock is given back: the worker would otherwise
    // wait for as long as the box stays open.
    switch (StartRun()) {
    case RunRefusal::None:
        break;
    case RunRefusal::FrameRange:
        ui::MessageBox(this,
                       QStringLiteral("End Frame Less Or Equal To Start Frame! \n Please Modify"),
                       QStringLiteral("Info"));
        break;
    case RunRefusal::EngineInit:
        ui::MessageBox(this,
                       QStringLiteral("Can Not Start Stillo: the frame or its trim window is not "
                                      "usable, or memory ran out"),
                       QStringLiteral("Error"));
        break;
    }
}

CWorkView::RunRefusal CWorkView::StartRun() {
    auto lock = m_worker.InterfaceLock();
    // Reads the video size kept by LoadVideo. In half-size mode integer halving applies, so 721 x
    // 481 becomes 360 x 240.
    int w = m_nVideoWidth, h = m_nVideoHeight;
    // The frames come in the mode the video was opened with: a reload that failed after the
    // mode was changed left the video open in its old one.
    if (m_pGrabber->HalfSize()) {
        w /= 2;
        h /= 2;
    }
    const TrimWindow tw =
        FrameTrimWindow(w, h, m_pImageTrimDlg->m_nTrimTop, m_pImageTrimDlg->m_nTrimBottom,
                        m_pImageTrimDlg->m_nTrimLeft, m_pImageTrimDlg->m_nTrimRight);
    // Play stops first, so no pass moves the frame while the run is being set up.
    m_pGrabber->m_bPlaying = 0;
    const int start = m_pGrabber->m_nStartFrame, end = m_pGrabber->m_nEndFrame;
    if (start >= end) {
        return RunRefusal::FrameRange;
    }
    m_pGrabber->m_nStep = m_nFrameStep;
    m_pGrabber->m_nCurrentFrame = start;
    // The engine is told the frame size, the trim window and end - start frames in 24-bit BGR; for
    // a start of 10 and an end of 50 that is 40 frames.
    if (!m_mosaicer.Init("c:", w, h, tw.rowStart, tw.rowEnd, tw.colStart, tw.colEnd, end - start,
                         kPixelBgr24)) {
        return RunRefusal::EngineInit;
    }
    // A Stop pressed after the previous run's last poll must not end this one.
    m_worker.ClearStopRequest();
    m_bMosaicDone = 0;
    m_nFramesProcessed = 0;
    m_runEnd = RunEnd::None;
    m_bLimitReached = 0;
    EnableControls(false);
    // Disabling a button drops its pressed look: the look is set after.
    m_btnSnapIt->setEnabled(false);
    m_btnSnapIt->SetState(true);
    m_btnStop->setEnabled(true);
    m_btnStop->SetState(false);
    m_nScrollX = m_nScrollY = 0;
    m_bSnapping = 1;
    // Play is switched on only after every value the run's passes read has been set.
    m_pGrabber->m_bPlaying = 1;
    return RunRefusal::None;
}

void CWorkView::OnStop() {
    // Only requests the stop; the next RunStep takes the request and ends the run on that frame.
    m_worker.RequestStop();
}

// The run's first frame is only added, as the engine's first frame, with nothing composed. Each
// later frame advances the engine, is added and is composed. Returns Failed when the engine
// refuses, Finished when the run ends on this frame, and None otherwise.
CWorkView::RunEnd CWorkView::RunStep() {
    const uint8_t* bits = m_pGrabber->FrameBuffer();
    const size_t bytes = m_pGrabber->FrameBufferBytes();
    bool stop = false;
    bool fileEnds = false;
    if (m_nFramesProcessed == 0) {
        if (!m_mosaicer.AddFrame(bits, bytes)) {
            return RunEnd::Failed;
        }
        fileEnds = !m_pGrabber->NextStepDelivers();
    } else {
        m_mosaicer.NextFrame();
        if (!m_mosaicer.AddFrame(bits, bytes)) {
            return RunEnd::Failed;
        }
        // A stop request is taken only from the second frame on; one made during the first frame
        // ends the run on the next.
        stop = m_worker.TakeStopRequest();
        // The worker knows before composing whether this frame ends the run; the engine, which
        // counts frames rather than steps, would not see it with a step above 1, the limit, or
        // a file that ends before its announced count.
        const bool last = stop || m_pGrabber->m_nCurrentFrame >= m_pGrabber->m_nEndFrame ||
                          m_nFramesProcessed + 1 > m_nMaxFrames ||
                          (fileEnds = !m_pGrabber->NextStepDelivers());
        const int r = m_mosaicer.Compose(
            stop ? m_pGrabber->m_nEndFrame.load() : m_nFramesProcessed.load(), last);
        if (r == kComposeFailed) {
            return RunEnd::Failed;
        }
    }
    const int frames = ++m_nFramesProcessed;
    // The run ends on the pass that takes the count above m_nMaxFrames, with m_bLimitReached set
    // for FinishMosaic. With a maximum of 100, that is the pass taking the count to 101.
    if (frames > m_nMaxFrames) {
        m_bLimitReached = 1;
    }
    if (m_pGrabber->m_nCurrentFrame >= m_pGrabber->m_nEndFrame || stop || frames > m_nMaxFrames ||
        fileEnds) {
        return RunEnd::Finished;
    }
    return RunEnd::None;
}

bool CWorkView::FrameDue() const {
    return m_pGrabber->m_bPlaying && g_pMainFrame->m_bVideoLoaded;
}

CWorkerThread::Pass CWorkView::WorkerPass() {
    // With nothing playing or no video loaded, the pass is idle and no frame is stepped.
    if (!FrameDue()) {
        return CWorkerThread::Pass::Idle;
    }
    const int delivered = m_pGrabber->StepFrame();
    // Outside a run, stepping is plain playback: the picture moves and the engine sees nothing.
    if (!m_bSnapping) {
        return CWorkerThread::Pass::Played;
    }
    // A grab that brought no picture ends the run at the last frame that came: the engine is
    // never fed the previous frame again.
    const RunEnd end = delivered ? RunStep() : RunEnd::Finished;
    if (end != RunEnd::None) {
        m_bSnapping = 0;
        m_pGrabber->m_bPlaying = 0;
        // The end is stored for the GUI thread; OnWorkerUpdate takes it and finishes the run
        // there.
        m_runEnd = end;
    }
    return CWorkerThread::Pass::Snapped;
}

void CWorkView::PostUpdate() {
    // While an update is still pending, no other is posted; this keeps at most one waiting in the
    // queue. A run's end is posted even then, so it is handled at once rather than after a
    // deferred render's timer.
    if (m_bUpdatePosted.exchange(true) && m_runEnd == RunEnd::None) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { OnWorkerUpdate(); }, Qt::QueuedConnection);
}

// Limits live renders to one per m_nLiveRenderIntervalMs, and returns true when this one must
// wait. The first early call starts a single timer for the rest of the interval, rounded up to
// whole milliseconds. For a 100 ms interval, a call 30.4 ms after the last render waits 70 ms.
// Later early calls rely on that same timer.
bool CWorkView::DeferLiveRender() {
    const auto now = std::chrono::steady_clock::now();
    const auto due = m_lastLiveRender + std::chrono::milliseconds(m_nLiveRenderIntervalMs);
    if (now >= due) {
        m_lastLiveRender = now;
        return false;
    }
    // m_bUpdatePosted stays set meanwhile, so the worker posts nothing more but a run's end.
    if (!m_bLiveRenderDeferred) {
        m_bLiveRenderDeferred = true;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        QTimer::singleShot(wait, this, [this] {
            m_bLiveRenderDeferred = false;
            OnWorkerUpdate();
        });
    }
    return true;
}

void CWorkView::OnWorkerUpdate() {
    // A run's last picture and its end are never put off.
    if (m_bSnapping && m_runEnd == RunEnd::None && DeferLiveRender()) {
        return;
    }
    // Cleared before rendering, so a pass that ends during the render posts a fresh update.
    m_bUpdatePosted = false;
    RunEnd end = RunEnd::None;
    {
        auto lock = m_worker.InterfaceLock();
        // The run's end is taken with the pictures, under the lock: taken after it, a run that
        // ended in between would be finished on a picture one frame short. One that ends after
        // this update posts another.
        end = m_runEnd.exchange(RunEnd::None);
        UpdateFrameDisplay();
        // The canvas is resampled only during a run, or just after one ends; playback alone moves
        // only the frame preview.
        if (m_bSnapping || end != RunEnd::None) {
            RenderMosaicView(m_nScrollX, m_nScrollY, m_fZoom);
            RenderResultsPreview();
            RedrawResultsPreview();
        }
    }
    if (end != RunEnd::None) {
        // Finished outside the lock, because it shows message boxes.
        FinishMosaic(end == RunEnd::Failed, m_bLimitReached.exchange(0) != 0);
    }
}

void CWorkView::FinishMosaic(bool failed, bool limitReached) {
    {
        // The wait cursor lasts through the messages and the box set-up, and is gone before the
        // limit message.
        ui::WaitCursor wait;
        // The run shows as ended before its message comes up.
        m_btnSnapIt->setEnabled(true);
        m_btnSnapIt->SetState(false);
        m_btnStop->setEnabled(false);
        m_btnStop->SetState(true);
        if (failed) {
            ui::MessageBox(
                this, QStringLiteral("Stillo stopped: a frame could not be registered or painted"),
                QStringLiteral("Error"));
        }
        ui::MessageBox(this, QStringLiteral("Mosaic Complete"), QStringLiteral("Done"));
        // The crop box starts out sized to the finished canvas. m_bMosaicDone then lets the mosaic
        // view draw it and the mouse move it.
        m_pResizeBox->Init(m_mosaicer.m_canvas.nCols, m_mosaicer.m_canvas.nRows);
        m_bMosaicDone = 1;
        RedrawMosaicView();
        EnableControls(true);
    }
    if (limitReached) {
        ui::MessageBox(this, QStringLiteral("Max allowable frames reached.\n") + kWebLine,
                       QStringLiteral("Error"));
    }
}

void CWorkView::SaveResult() {
    // Nothing is saved before a run has finished.
    if (!m_bMosaicDone) {
        return;
    }
    ui::WaitCursor wait;
    const QString path = g_pMainFrame->m_strOutputPathName;
    if (QFileInfo::exists(path) &&
        ui::MessageBox(this, QStringLiteral("File exists. Overwrite?"),
                       QStringLiteral("File Exists"), ui::MsgIcon::Exclamation,
                       ui::MsgButtons::YesNo) != ui::IDYES) {
        return;
    }
    QByteArray local = path.toLocal8Bit();
    int ok = 0;
    int cause = 0;
    {
        // Saving holds the pass lock, so no worker pass changes the canvas while it is written.
        auto lock = m_worker.InterfaceLock();
        const CResizeBox& b = *m_pResizeBox;
        // Cleared first, so a cause left over from an earlier call is never reported; a failure
        // that sets no errno reads as unknown.
        errno = 0;
        // The crop box's corners become an origin and a size; a box from left 10 to right 110
        // saves 100 columns.
        ok = m_mosaicer.Save(b.m_nLeft, b.m_nTop, b.m_nRight - b.m_nLeft, b.m_nBottom - b.m_nTop,
                             m_pOutputSettings->m_nQuality, local.data());
        // The saver leaves the cause of a failure in errno.
        cause = errno;
    }
    ui::MessageBox(this,
                   ok ? QStringLiteral("Jpeg Stored OK")
                      : QStringLiteral("Jpeg File Write Failure\n ") + WriteFailureCause(cause),
                   QStringLiteral("Storage Message"));
}

// ---- rendering -------------------------------------------------------------------------------

void CWorkView::UpdateFrameDisplay() {
    // Done first, so the frame fields and the slider below already follow a lowered count.
    TakeRealFrameCount();
    const uint8_t* src = m_pGrabber ? m_pGrabber->PreviewBuffer() : nullptr;
    const int b = PictureBytesPerPixel(m_bmpFrameWork);
    // The source writes its preview in the form it was made with, the picture's own.
    constexpr int W = screen::kPreviewWidth, H = screen::kPreviewHeight;
    // The preview is copied only when its bytes per pixel match the picture and the buffer holds a
    // full preview. At 4 bytes a pixel, a 275 x 220 preview needs 242,000 bytes. Otherwise the
    // picture keeps its old pixels.
    if (src && !m_bmpFrameWork.isNull() && m_pGrabber->PreviewBytesPerPixel() == b &&
        m_pGrabber->PreviewBufferBytes() >= size_t(b) * W * H) {
        sampling::ShowPreview(src, ptrdiff_t(b) * W, PictureLines(m_bmpFrameWork));
    }
    SetEditInt(IDC_CURRENT_FRAME, m_pGrabber->m_nCurrentFrame);
    SetEditInt(IDC_START_FRAME, m_pGrabber->m_nStartFrame);
    SetEditInt(IDC_END_FRAME, m_pGrabber->m_nEndFrame);
    {
        // Set without signals, so showing the position does not grab the frame again.
        QSignalBlocker block(m_sliderFrame);
        m_sliderFrame->setValue(m_pGrabber->m_nCurrentFrame);
    }
    RedrawFramePreview();
}

void CWorkView::RedrawFramePreview() {
    m_bmpFrameShown = m_bmpFrameWork.copy();
    DrawTrimOverlay(m_bmpFrameShown);
    ShowPicture(m_picFrame, m_bmpFrameShown);
}

void CWorkView::DrawTrimOverlay(QImage& bitmap) {
    // Uses the open file's own size, as the preview scale does. With no file or no trim dialog, no
    // outline is drawn.
    const int W = m_pGrabber ? m_pGrabber->Width() : 0;
    const int H = m_pGrabber ? m_pGrabber->Height() : 0;
    if (W <= 0 || H <= 0 || !m_pImageTrimDlg) {
        return;
    }
    const Rect r = TrimOverlay(W, H, m_pImageTrimDlg->m_nTrimTop, m_pImageTrimDlg->m_nTrimBottom,
                               m_pImageTrimDlg->m_nTrimLeft, m_pImageTrimDlg->m_nTrimRight);
    ui::ClosedOutline(bitmap, r.left, r.top, r.right, r.bottom, kOverlayYellow);
}

void CWorkView::SetScrollBars(int nRows, int nCols) {
    // Signals are blocked, so setting a range or value does not re-enter OnScrollH or OnScrollV
    // and render again.
    QSignalBlocker bv(m_scrollV), bh(m_scrollH);
    // The ranges are in view pixels, the canvas extent divided by the zoom: 2000 columns at zoom 4
    // give 0..500.
    m_scrollV->setRange(0, std::max(0, static_cast<int>(nRows / m_fZoom)));
    m_scrollV->setValue(m_nScrollY);
    m_scrollH->setRange(0, std::max(0, static_cast<int>(nCols / m_fZoom)));
    m_scrollH->setValue(m_nScrollX);
    // The bars clamp: keep the scroll the view actually shows.
    m_nScrollY = m_scrollV->value();
    m_nScrollX = m_scrollH->value();
}

void CWorkView::RenderMosaicView(int sx, int sy, float z) {
    // A try-lock: while the engine holds the canvas, this render is skipped rather than stalling
    // the GUI thread. A later update draws it.
    std::unique_lock<std::recursive_mutex> canvasLock(g_hCanvasMutex, std::try_to_lock);
    if (!canvasLock.owns_lock()) {
        return;
    }
    const MOSAIC_PARAMS& c = m_mosaicer.m_canvas;
    m_bmpMosaicWork.fill(Qt::black);
    SetScrollBars(c.nRows, c.nCols);
    sampling::SampleMosaicView(CanvasOf(c), PictureLines(m_bmpMosaicWork), sx, sy, z);
    // Unlocked before the redraw, which reads only the work image.
    canvasLock.unlock();
    RedrawMosaicView();
}

void CWorkView::RedrawMosaicView() {
    m_bmpMosaicShown = m_bmpMosaicWork.copy();
    // The box means something only once a run has made a canvas.
    if (m_bMosaicDone && m_pResizeBox) {
        m_pResizeBox->Draw(m_bmpMosaicShown, m_nScrollX, m_nScrollY, m_fZoom);
    }
    ShowPicture(m_picMosaic, m_bmpMosaicShown);
}

void CWorkView::RenderResultsPreview() {
    // Same try-lock as the mosaic view. An empty canvas leaves the picture black.
    std::unique_lock<std::recursive_mutex> canvasLock(g_hCanvasMutex, std::try_to_lock);
    if (!canvasLock.owns_lock()) {
        return;
    }
    const MOSAIC_PARAMS& c = m_mosaicer.m_canvas;
    m_bmpResultsWork.fill(Qt::black);
    const ResultsFit fit = FitResults(c.nCols, c.nRows);
    if (fit.scale > 0.0f) {
        sampling::SampleResults(CanvasOf(c), PictureLines(m_bmpResultsWork), fit.scale,
                                fit.yOffset);
    }
}

void CWorkView::RedrawResultsPreview() {
    m_bmpResultsShown = m_bmpResultsWork.copy();
    DrawViewportOverlay(m_bmpResultsShown);
    ShowPicture(m_picResults, m_bmpResultsShown);
}

void CWorkView::DrawViewportOverlay(QImage& bitmap) {
    const ResultsFit fit = FitResults(m_mosaicer.m_canvas.nCols, m_mosaicer.m_canvas.nRows);
    if (fit.scale <= 0.0f) {
        return;
    }
    // Canvas extent of the mosaic view, then preview pixels; the outline is clipped to the
    // picture, so an edge beyond it is not shown. Kept within a range no conversion overflows.
    auto toPreview = [&](float canvasPos) {
        return static_cast<int>(std::clamp(std::trunc(canvasPos / fit.scale), -1.0e6f, 1.0e6f));
    };
    // A view pixel times the zoom is a canvas pixel, and a canvas pixel divided by the scale is a
    // preview pixel. At zoom 2, scroll 10 is canvas pixel 20, and with scale 4 that is preview
    // pixel 5, plus yOffset for rows.
    auto canvasPos = [&](int viewPos) { return std::trunc(viewPos * m_fZoom); };
    const int x0 = toPreview(canvasPos(m_nScrollX));
    const int x1 = toPreview(canvasPos(m_nScrollX + kMosaicW));
    const int y0 = toPreview(canvasPos(m_nScrollY)) + fit.yOffset;
    const int y1 = toPreview(canvasPos(m_nScrollY + kMosaicH)) + fit.yOffset;
    ui::ClosedOutline(bitmap, x0, y0, x1, y1, kOverlayYellow);
}

// ---- crop box --------------------------------------------------------------------------------

bool CWorkView::MosaicPoint(const QPoint& picPos, int& cx, int& cy) const {
    const int vx = picPos.x(), vy = picPos.y();
    // Every pixel of the picture, its first row and column too: the box's top and left lines
    // lie there when it covers the canvas.
    if (vx < 0 || vy < 0 || vx >= kMosaicW || vy >= kMosaicH) {
        return false;
    }
    cx = static_cast<int>((m_nScrollX + vx) * m_fZoom);
    cy = static_cast<int>((m_nScrollY + vy) * m_fZoom);
    return true;
}

// Handles only the form's own press, move and release events, on behalf of the crop box. Mouse
// positions are made relative to the mosaic picture by subtracting the picture's position within
// the form.
bool CWorkView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched != this || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
                            type != QEvent::MouseButtonRelease)) {
        return QWidget::eventFilter(watched, event);
    }
    auto* me = static_cast<QMouseEvent*>(event);
    const bool boxLive = m_bMosaicDone && m_pResizeBox;
    int cx = 0, cy = 0;
    const bool inside =
        boxLive && MosaicPoint(me->position().toPoint() - m_picMosaic->pos(), cx, cy);
    // A move during a drag falls through to Drag below; any other move only updates the cursor. It
    // is consumed when over the picture.
    if (type == QEvent::MouseMove && !(boxLive && m_pResizeBox->m_bDragging)) {
        // Hovering over a handle sets its cursor. A cursor stays until it is set again, so
        // over no handle, and off the picture, the arrow comes back.
        if ((!inside || m_pResizeBox->HitTest(cx, cy, m_fZoom, false) < 0) &&
            ui::CurrentCursor() != ui::CursorKind::Arrow) {
            ui::SetCursor(ui::CursorKind::Arrow);
        }
        return inside;
    }
    if (!boxLive) {
        return QWidget::eventFilter(watched, event);
    }
    if (type == QEvent::MouseButtonRelease) {
        // Only the button that grabs a handle lets it go.
        if (me->button() != Qt::LeftButton) {
            return false;
        }
        m_pResizeBox->EndDrag();
        RedrawMosaicView();
        return true;
    }
    // A press or a drag move off the picture is left alone, so a drag follows the pointer only
    // while it is over the picture.
    if (!inside) {
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        if (me->button() != Qt::LeftButton) {
            // Other buttons pressed over the picture are consumed without effect.
            return true;
        }
        // A left press passes true, the form used to grab a handle; moves pass false only to pick
        // the cursor.
        m_pResizeBox->HitTest(cx, cy, m_fZoom, true);
    } else {
        m_pResizeBox->Drag(cx, cy, m_fZoom);
    }
    RedrawMosaicView();
    return true;
}
