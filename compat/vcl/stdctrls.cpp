#include "compat/vcl/stdctrls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "compat/vcl/codepage.h"
#include "compat/vcl/combo_box_style.h"

// ---- TButton ----

TButton::TButton(TComponent *owner) : TWinControl(owner), button_(new QPushButton)
{
    button_->setAutoDefault(false);
    SetWidget(button_);
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { Click(); });
}

AnsiString TButton::Caption() const { return QStringToAnsi(button_->text()); }
void TButton::SetCaption(const AnsiString &caption) { button_->setText(AnsiToQString(caption)); }

void TButton::Click()
{
    if (OnClick)
        RunGuarded(this, [this] { OnClick(this); });
}

// ---- TEdit ----

TEdit::TEdit(TComponent *owner) : TWinControl(owner), edit_(new QLineEdit) { SetWidget(edit_); }

AnsiString TEdit::Text() const { return QStringToAnsi(edit_->text()); }
void TEdit::SetText(const AnsiString &text) { edit_->setText(AnsiToQString(text)); }

// ---- TComboBox ----

TComboBox::TComboBox(TComponent *owner) : TWinControl(owner), combo_(new QComboBox)
{
    combo_->setStyle(ComboBoxStyle());
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    SetWidget(combo_);
    // activated comes only from the operator's pick, never from setCurrentIndex.
    QObject::connect(combo_, &QComboBox::activated, combo_, [this](int) {
        if (OnChange)
            RunGuarded(this, [this] { OnChange(this); });
    });
}

void TComboBox::SetStyle(TComboBoxStyle style) { combo_->setEditable(style == csDropDown); }
TComboBox::TComboBoxStyle TComboBox::Style() const { return combo_->isEditable() ? csDropDown : csDropDownList; }

void TComboBox::AddItem(const AnsiString &item) { combo_->addItem(AnsiToQString(item)); }
int TComboBox::ItemCount() const { return combo_->count(); }

AnsiString TComboBox::Item(int index) const
{
    if (index < 0 || index >= combo_->count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return QStringToAnsi(combo_->itemText(index));
}

int TComboBox::ItemIndex() const { return combo_->currentIndex(); }

void TComboBox::SetItemIndex(int index) { combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1); }

AnsiString TComboBox::Text() const { return QStringToAnsi(combo_->currentText()); }

void TComboBox::PickItem(int index)
{
    SetItemIndex(index);
    emit combo_->activated(combo_->currentIndex());
}

// ---- TGroupBox ----

TGroupBox::TGroupBox(TComponent *owner) : TWinControl(owner), box_(new QGroupBox) { SetWidget(box_); }

AnsiString TGroupBox::Caption() const { return QStringToAnsi(box_->title()); }
void TGroupBox::SetCaption(const AnsiString &caption) { box_->setTitle(AnsiToQString(caption)); }
