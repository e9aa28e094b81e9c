// The baseline of the start-up benchmark: a bare main window with one chart.

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    auto* chart = new QChart;
    auto* series = new QLineSeries;
    series->append({{0, 1}, {1, 3}, {2, 2}});
    chart->addSeries(series);
    chart->createDefaultAxes();
    window.setCentralWidget(new QChartView(chart));
    window.resize(1200, 800);
    window.show();
    return application.exec();
}
