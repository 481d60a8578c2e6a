// zuvo: the tray application.
#include "zuvo/app/page_table.h"
#include "zuvo/app/run_app.h"

int main(int argc, char** argv) { zuvo::app::run_app(argc, argv, zuvo::app::builtin_page_table()); }
