// Entry point of the vault program tessarel.
#include "app/vault_app.h"

wxIMPLEMENT_APP(COvtVauldApp);
