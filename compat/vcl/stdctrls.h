// Buttons, single-line edits, combo boxes and group boxes.
#pragma once

#include "compat/vcl/controls.h"

class QPushButton;
class QLineEdit;
class QComboBox;
class QGroupBox;

class TButton : public TWinControl {
public:
    explicit TButton(TComponent *owner);

    AnsiString Caption() const;
    void SetCaption(const AnsiString &caption);

    TNotifyEvent OnClick;
    // Fires OnClick as a press by the operator does.
    void Click();

private:
    QPushButton *button_;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent *owner);

    AnsiString Text() const;
    void SetText(const AnsiString &text);

private:
    QLineEdit *edit_;
};

class TComboBox : public TWinControl {
public:
    enum TComboBoxStyle { csDropDown, csDropDownList };

    explicit TComboBox(TComponent *owner);

    // csDropDownList lets the operator only pick an item; csDropDown also type.
    void SetStyle(TComboBoxStyle style);
    TComboBoxStyle Style() const;

    void AddItem(const AnsiString &item);
    int ItemCount() const;
    AnsiString Item(int index) const; // raises EListError outside the list

    int ItemIndex() const;        // -1 when nothing is selected
    void SetItemIndex(int index); // fires no event
    AnsiString Text() const;      // the selected item's text (csDropDown: the typed text)

    // Fired when the operator picks an item, not by SetItemIndex.
    TNotifyEvent OnChange;
    // Selects the item and fires OnChange, as the operator's pick does.
    void PickItem(int index);

private:
    QComboBox *combo_;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent *owner);

    AnsiString Caption() const;
    void SetCaption(const AnsiString &caption);

private:
    QGroupBox *box_;
};
