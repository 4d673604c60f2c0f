// Inside the layer only: toolkit set-up shared by the program's entry and the tests.
#pragma once

// Font substitutions for the faces the dialog templates name.
void SetUpToolkitFonts();
