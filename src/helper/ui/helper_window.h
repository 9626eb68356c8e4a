#pragma once

#include "helper/helper_model.h"

#include <QWidget>

#include <string>

class HelperUi;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The main window: the product, the service, the card and the login item, the browser extensions,
// the update row, the version, restart and uninstall, and the last notice or error. Closing it only
// hides it.
class HelperWindow : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWidth = 440;

  explicit HelperWindow(HelperUi &ui);

  void showChanges(const HelperModel::Changes &changes);
  void showLoginItem(bool on);
  void showMessages();
  void showUpdate();
  void showVersion(const std::string &version);
  // Asks whether to remove the product; the answer uninstalls or clears the question.
  void showUninstallQuestion();

  QMessageBox *uninstallQuestion() { return uninstallQuestion_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  QGroupBox *statusBox();
  QGroupBox *extensionBox();
  QWidget *updateRow();
  QWidget *buttonRow();
  void showService();
  void showCard();
  void showExtensions();
  void fitToContent();

  HelperUi &ui_;
  QLabel *serviceSymbol_ = nullptr;
  QLabel *serviceText_ = nullptr;
  QLabel *problem_ = nullptr;
  QWidget *cardRow_ = nullptr;
  QLabel *cardSymbol_ = nullptr;
  QLabel *cardText_ = nullptr;
  QCheckBox *loginItem_ = nullptr;
  QVBoxLayout *extensionRows_ = nullptr;
  QLabel *extensionNote_ = nullptr;
  QProgressBar *updateBusy_ = nullptr;
  QLabel *updateSymbol_ = nullptr;
  QLabel *updateText_ = nullptr;
  QPushButton *updateInstall_ = nullptr;
  QWidget *updateRow_ = nullptr;
  QLabel *version_ = nullptr;
  QLabel *notice_ = nullptr;
  QLabel *error_ = nullptr;
  QMessageBox *uninstallQuestion_ = nullptr;
};
