// The baseline of the window's cost: a bare GTK window with a web view of the
// program's own settings and size, whose page changes a given number of texts
// every 100 ms, in a grid: spread over the whole window as the market view's
// changing figures are, or packed at its top (BARE_WINDOW_LAYOUT=packed). The
// grid's padding lies inside the window's height, so no row of the spread grid
// falls below the window, where its changes would cost nothing to show. The
// count comes from BARE_WINDOW_TEXTS (60 when unset); the window opens at the
// left edge BARE_WINDOW_X (0 when unset).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "window/web_view_setup.hpp"

namespace {

constexpr int kWidth = 1420;
constexpr int kHeight = 940;

std::string bare_page(int texts, bool packed) {
  return std::string(
             "<!doctype html><html><head><meta charset='utf-8'><style>"
             "body{margin:0;font:14px/1.4 sans-serif;background:#0f1115;color:#e6e8ec}"
             ".grid{display:grid;grid-template-columns:repeat(8,1fr);padding:20px;box-sizing:"
             "border-box;") +
         (packed ? "gap:4px}" : "height:100vh;align-content:space-between;justify-items:end}") +
         "</style></head><body><div class='grid' id='grid'></div><script>"
         "const grid=document.getElementById('grid');const cells=[];"
         "for(let i=0;i<" +
         std::to_string(texts) +
         ";i++){const cell=document.createElement('span');"
         "cell.textContent='0.00';grid.appendChild(cell);cells.push(cell.firstChild);}"
         "setInterval(()=>{for(const text of cells)"
         "text.data=(Math.random()*100000).toFixed(2);},100);"
         "</script></body></html>";
}

}  // namespace

int main() {
  kelvaro::app::set_web_process_options();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bare window: cannot open the display\n");
    return 1;
  }
  const char* count = std::getenv("BARE_WINDOW_TEXTS");
  const int texts = count != nullptr ? std::atoi(count) : 60;
  const char* layout = std::getenv("BARE_WINDOW_LAYOUT");
  const bool packed = layout != nullptr && std::string(layout) == "packed";

  WebKitWebContext* context = kelvaro::app::new_web_context();
  WebKitSettings* settings = kelvaro::app::new_web_settings();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  const char* left = std::getenv("BARE_WINDOW_X");
  gtk_window_move(GTK_WINDOW(window), left != nullptr ? std::atoi(left) : 0, 0);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, bare_page(texts, packed).c_str(), "about:blank");
  gtk_widget_show_all(window);
  std::printf("bare window: %d texts, %s\n", texts, packed ? "packed" : "spread");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
