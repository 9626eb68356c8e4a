/*
 * Builds the helper's fixed-width window and repaints it from the model that HelperUi holds. The
 * constructor creates the widgets through the box and row builders, which keep the ones to be
 * updated in members, and then fills them through the show methods. Later calls read the model
 * afresh and write into the same widgets, except for the extension rows, which are rebuilt. Clicks
 * go the other way, to HelperUi. Both width and height are fixed, so a change of text or
 * visibility must be followed by fitToContent, or the content is cut off or leaves a gap.
 */
#include "helper_window.h"

#include "helper_ui.h"
#include "status_symbol.h"

#include "common/localized.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Also caps the width of the busy bar in the update row.
constexpr int kIconSize = 48;
constexpr const char *kProblemStyle = "color:#e07b00";
constexpr const char *kErrorStyle = "color:#d0312d";

QString text(std::string_view key) { return QString::fromStdString(localizedFormat(key)); }

// The label has no parent yet; adding it to a layout gives it to the widget that layout belongs
// to, which then deletes it.
QLabel *wrappedLabel(const QString &content) {
  auto *label = new QLabel(content);
  label->setWordWrap(true);
  return label;
}

// A row of a symbol, a caption and a value; the symbol and value labels are given back to be updated.
QWidget *symbolRow(const QString &caption, QLabel *&symbol, QLabel *&value) {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  symbol = new QLabel;
  layout->addWidget(symbol);
  layout->addWidget(new QLabel(caption));
  value = new QLabel;
  QFont bold = value->font();
  bold.setBold(true);
  value->setFont(bold);
  value->setWordWrap(true);
  layout->addWidget(value, 1);
  return row;
}

// Empties the layout for a rebuild. takeAt gives up ownership of the item, and an item does not
// own its widget, so both are deleted here. It returns null once the layout is empty, which ends
// the loop.
void removeRows(QVBoxLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

} // namespace

HelperWindow::HelperWindow(HelperUi &ui) : ui_(ui) {
  setWindowTitle(text("helper_product_name"));
  setWindowIcon(QIcon(QStringLiteral(":/velmora-browser-helper.svg")));
  setFixedWidth(kWidth);

  auto *layout = new QVBoxLayout(this);
  auto *header = new QHBoxLayout;
  auto *icon = new QLabel;
  icon->setPixmap(QIcon(QStringLiteral(":/velmora-browser-helper.svg")).pixmap(kIconSize, kIconSize));
  header->addWidget(icon);
  auto *titles = new QVBoxLayout;
  auto *title = new QLabel(text("helper_product_name"));
  QFont bold = title->font();
  bold.setBold(true);
  // Relative to the default font: 10 points become 13.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title->setFont(bold);
  titles->addWidget(title);
  titles->addWidget(wrappedLabel(text("helper_subtitle")));
  header->addLayout(titles, 1);
  layout->addLayout(header);
  layout->addWidget(wrappedLabel(text("helper_explain")));
  layout->addWidget(statusBox());
  layout->addWidget(extensionBox());
  layout->addWidget(updateRow());
  version_ = new QLabel;
  layout->addWidget(version_);
  notice_ = wrappedLabel({});
  error_ = wrappedLabel({});
  error_->setStyleSheet(kErrorStyle);
  layout->addWidget(notice_);
  layout->addWidget(error_);
  layout->addWidget(buttonRow());
  // The show methods write through the member pointers, so they may run only after the builders
  // above have set them. The version label stays empty until showVersion is called.
  showService();
  showCard();
  showExtensions();
  showUpdate();
  showMessages();
  showLoginItem(ui_.model().loginItem());
}

void HelperWindow::fitToContent() {
  // As tall as the content needs at the fixed width (wrapped texts grow downwards), and no taller.
  QLayout *content = layout();
  // Drops the cached size hints, so that texts and visibility changed just before are measured and
  // not the previous content.
  content->invalidate();
  content->activate();
  // The height for the width accounts for wrapped labels; the minimum height is the floor when
  // that result is smaller.
  setFixedHeight(std::max(content->totalHeightForWidth(kWidth), content->totalMinimumSize().height()));
}

// Fits once more because styles and fonts may be fully applied only when the widgets are shown,
// which can change the heights measured in the constructor.
void HelperWindow::showEvent(QShowEvent *event) {
  fitToContent();
  QWidget::showEvent(event);
}

QGroupBox *HelperWindow::statusBox() {
  auto *box = new QGroupBox(text("helper_status_header"));
  auto *layout = new QVBoxLayout(box);
  layout->addWidget(symbolRow(text("helper_service_label"), serviceSymbol_, serviceText_));
  problem_ = wrappedLabel({});
  problem_->setStyleSheet(kProblemStyle);
  layout->addWidget(problem_);
  cardRow_ = symbolRow(text("helper_card_label"), cardSymbol_, cardText_);
  layout->addWidget(cardRow_);
  auto *note = wrappedLabel(text("helper_service_note"));
  note->setEnabled(false);
  layout->addWidget(note);
  loginItem_ = new QCheckBox(text("helper_startup_label"));
  // clicked comes from the user's action and not from setChecked, so showLoginItem can update the
  // box without calling setLoginItem again.
  connect(loginItem_, &QCheckBox::clicked, &ui_, &HelperUi::setLoginItem);
  layout->addWidget(loginItem_);
  return box;
}

QGroupBox *HelperWindow::extensionBox() {
  auto *box = new QGroupBox(text("helper_extension_header"));
  auto *layout = new QVBoxLayout(box);
  // A layout of its own, so that showExtensions can empty it without deleting the note below.
  extensionRows_ = new QVBoxLayout;
  layout->addLayout(extensionRows_);
  extensionNote_ = wrappedLabel(text("helper_extension_missing_note"));
  layout->addWidget(extensionNote_);
  return box;
}

QWidget *HelperWindow::updateRow() {
  updateRow_ = new QWidget;
  auto *layout = new QHBoxLayout(updateRow_);
  layout->setContentsMargins(0, 0, 0, 0);
  updateBusy_ = new QProgressBar;
  updateBusy_->setRange(0, 0); // no known end: a busy indicator
  updateBusy_->setMaximumWidth(kIconSize);
  updateBusy_->setTextVisible(false);
  layout->addWidget(updateBusy_);
  updateSymbol_ = new QLabel("<span style='color:#1f6fd1'>\u2b07</span>");
  layout->addWidget(updateSymbol_);
  updateText_ = wrappedLabel({});
  layout->addWidget(updateText_, 1);
  updateInstall_ = new QPushButton(text("helper_update_install"));
  connect(updateInstall_, &QPushButton::clicked, &ui_, &HelperUi::installUpdate);
  layout->addWidget(updateInstall_);
  return updateRow_;
}

QWidget *HelperWindow::buttonRow() {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *restart = new QPushButton(text("helper_restart"));
  connect(restart, &QPushButton::clicked, &ui_, &HelperUi::restartService);
  layout->addWidget(restart);
  layout->addStretch(1);
  auto *uninstall = new QPushButton(text("helper_uninstall"));
  uninstall->setStyleSheet(kErrorStyle);
  connect(uninstall, &QPushButton::clicked, &ui_, &HelperUi::askUninstall);
  layout->addWidget(uninstall);
  return row;
}

// Repaints just the parts whose flags are set, then fits the height once for all of them. The
// update row, the version and the messages are not covered here; they have their own show methods.
void HelperWindow::showChanges(const HelperModel::Changes &changes) {
  if (!changes.any()) return; // most refreshes change nothing: no layout pass for them
  if (changes.state || changes.problem) showService();
  if (changes.card || changes.state) showCard();
  if (changes.extensions) showExtensions();
  if (changes.loginItem) showLoginItem(ui_.model().loginItem());
  fitToContent();
}

void HelperWindow::showService() {
  const HelperModel &model = ui_.model();
  // There is no default case: a state added without a case would leave the previous symbol in
  // place.
  switch (model.state()) {
  case ServiceState::helper:
  case ServiceState::app: serviceSymbol_->setText(symbolText(StatusSymbol::good)); break;
  case ServiceState::other: serviceSymbol_->setText(symbolText(StatusSymbol::warning)); break;
  case ServiceState::stopped: serviceSymbol_->setText(symbolText(StatusSymbol::stopped)); break;
  }
  serviceText_->setText(QString::fromStdString(model.serviceText()));
  problem_->setText(QString::fromStdString(model.serviceProblem().value_or("")));
  // Hidden rather than just emptied, so that the label takes no space in the fitted height.
  problem_->setVisible(model.serviceProblem().has_value());
}

// Without a card the whole row is hidden, caption included; its old texts stay but are rewritten
// before it is shown again.
void HelperWindow::showCard() {
  const auto &card = ui_.model().card();
  cardRow_->setVisible(card.has_value());
  if (!card) return;
  cardSymbol_->setText(symbolText(card->ready ? StatusSymbol::good : StatusSymbol::warning));
  cardText_->setText(QString::fromStdString(card->text));
}

// Rebuilds the rows instead of updating them, as the number of extensions and the kind of each row
// (a text or an install button) can differ from the last time. It does not fit the height itself;
// showChanges does that afterwards.
void HelperWindow::showExtensions() {
  removeRows(extensionRows_);
  for (const BrowserExtensionState &extension : ui_.model().extensions()) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::string_view name = HelperModel::displayName(extension.browser);
    layout->addWidget(new QLabel(symbolText(extension.installed ? StatusSymbol::good : StatusSymbol::missing)));
    // The name is a view that need not end in a null character, so its length is passed along.
    layout->addWidget(new QLabel(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))), 1);
    if (extension.installed) {
      layout->addWidget(new QLabel(text("helper_extension_installed")));
    } else {
      auto *install = new QPushButton(text("helper_extension_install"));
      // The browser is copied into the handler, because the loop's reference ends here while the
      // button lives until the next rebuild.
      connect(install, &QPushButton::clicked, &ui_, [this, browser = extension.browser] { ui_.openStore(browser); });
      layout->addWidget(install);
    }
    extensionRows_->addWidget(row);
  }
  extensionNote_->setVisible(ui_.model().extensionMissing());
}

// Sets the box to the given state, whatever the user's click made of it.
void HelperWindow::showLoginItem(bool on) { loginItem_->setChecked(on); }

// Notice and error are independent: both, one or neither can be visible. It fits the height itself
// because it is also called outside showChanges.
void HelperWindow::showMessages() {
  const HelperModel &model = ui_.model();
  notice_->setText(QString::fromStdString(model.notice().value_or("")));
  notice_->setVisible(model.notice().has_value());
  error_->setText(QString::fromStdString(model.lastError().value_or("")));
  error_->setVisible(model.lastError().has_value());
  fitToContent();
}

// The row is visible only while the model has a text for it. Within it, checking and downloading
// show the busy bar, available shows the arrow and the install button, and any other kind shows
// the text alone.
void HelperWindow::showUpdate() {
  const UpdateState &update = ui_.model().update();
  const auto line = ui_.model().updateText();
  const bool busy = update.kind == UpdateState::Kind::checking || update.kind == UpdateState::Kind::downloading;
  const bool available = update.kind == UpdateState::Kind::available;
  updateRow_->setVisible(line.has_value());
  updateBusy_->setVisible(busy);
  updateSymbol_->setVisible(available);
  updateInstall_->setVisible(available);
  updateText_->setText(QString::fromStdString(line.value_or("")));
  fitToContent();
}

void HelperWindow::showVersion(const std::string &version) {
  version_->setText(QString::fromStdString(localizedFormat("helper_version_format", {version})));
}

// The box is created at the first question and reused afterwards; the window is its parent and
// deletes it.
void HelperWindow::showUninstallQuestion() {
  if (!uninstallQuestion_) {
    uninstallQuestion_ = new QMessageBox(QMessageBox::Warning, text("helper_uninstall_title"),
                                         text("helper_uninstall_message"), QMessageBox::NoButton, this);
    QPushButton *confirm =
        uninstallQuestion_->addButton(text("helper_uninstall_confirm"), QMessageBox::DestructiveRole);
    uninstallQuestion_->addButton(text("helper_cancel"), QMessageBox::RejectRole);
    // Runs however the box is closed. Only the confirm button counts as a yes, so Cancel or the
    // Escape key leaves the product installed.
    connect(uninstallQuestion_, &QMessageBox::finished, &ui_, [this, confirm] {
      const bool confirmed = uninstallQuestion_->clickedButton() == confirm;
      // Cleared for both answers, and before the uninstall starts, so that the model no longer
      // asks while it runs.
      ui_.model().setAskUninstall(false);
      if (confirmed) ui_.uninstall();
    });
  }
  // open returns at once; the answer arrives through the finished handler above.
  uninstallQuestion_->open();
}
