// The look of a combo box at the platform's sizes: a narrow drop-down
// button, so that a 75-pixel list shows items as wide as the platform's own
// controls do (Fusion's button takes a quarter of such a box).
#pragma once

class QStyle;

// The style every TComboBox is drawn with: the application's style with the
// button and the text field resized; one for the program, owned by the
// application object.
QStyle *ComboBoxStyle();
