// Inside the layer only: toolkit set-up shared by the program's entry and the tests.
#pragma once

// Gives the toolkit's controls the measures and habits of Windows' own, once a
// QApplication exists.
void SetUpToolkit();
