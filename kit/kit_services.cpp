/*
 * Defines the one shared service table; its entries start empty.
 */
#include "kit/kit_services.h"

KitServices kit_services;
