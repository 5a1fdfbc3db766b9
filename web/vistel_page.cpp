/*
 * Makes vistel the program that this module's page runs.
 */
#include "viewer/vistel.h"
#include "web/session.h"

// Stores the function uncalled; a second definition would break linking.
const web::PageProgram web::page_program{vistel::vistel_program, "vistel"};
